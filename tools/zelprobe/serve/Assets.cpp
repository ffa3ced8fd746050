/*
 * Looks up the monitor page's embedded files by request path, in a fixed table that pairs each
 * path with its content type, bytes and size.
 */
#include "Assets.h"

// The page's files as the build embeds them (Serve.cmake).
extern const unsigned char PageIndexHtml[], PageMonitorCss[], PageMonitorJs[], PageFavicon[], PageChartJs[];
extern const std::size_t PageIndexHtmlSize, PageMonitorCssSize, PageMonitorJsSize, PageFaviconSize, PageChartJsSize;

namespace {

const Asset Table[] = {
    {"/index.html", "text/html; charset=utf-8", PageIndexHtml, PageIndexHtmlSize},
    {"/monitor.css", "text/css; charset=utf-8", PageMonitorCss, PageMonitorCssSize},
    {"/monitor.js", "text/javascript; charset=utf-8", PageMonitorJs, PageMonitorJsSize},
    {"/favicon.ico", "image/x-icon", PageFavicon, PageFaviconSize},
    {"/chart.js", "text/javascript; charset=utf-8", PageChartJs, PageChartJsSize},
};

}  // namespace

// The match is exact and case-sensitive. The result points into the static table, so nobody frees
// it; null means no such file.
const Asset *FindAsset(const std::string &path) {
    for (const Asset &a : Table)
        if (path == a.Path) return &a;
    return nullptr;
}
