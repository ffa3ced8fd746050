/*
 * Turns the library's status codes and failure details into text, and a failure into a report on
 * stderr with an exit code.
 */
#include "Status.h"

#include <cstdio>

#include "../host/Host.h"
#include "Context.h"
#include "ZELProbe.h"

bool Usable(int status) {
    return status == 0 || status == 10 || status == 26 || status == 27 || status == 30;
}

std::string Describe(int status) {
    char text[128];
    ZEL_GetErrorDescription(status, text, sizeof text);
    return text;
}

std::string StatusText(int status) {
    std::string t = Describe(status);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n')) t.pop_back();
    return t;
}

std::string LastErrorDetail() {
    char text[1024];
    // A failed query becomes an empty string, which ReportStatus takes as no detail to print.
    if (ZELX_LastErrorDetail(text, sizeof text) != 0) return std::string();
    return text;
}

int ReportStatus(const char *what, int status, const std::string &detail) {
    // Output already written must come out before the error when both streams go to one terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "zelprobe: %s: %s\n", what, Describe(status).c_str());
    if (!detail.empty()) std::fprintf(stderr, "  %s\n", Host::DisplayText(detail).c_str());
    if (status == 3) {
        std::fprintf(stderr, "  hint: `zelprobe ports` lists the ports of this machine\n");
        // This second hint depends on the detail and is left out when there is none for it.
        if (const char *hint = Host::PortAccessHint(detail)) std::fprintf(stderr, "  hint: %s\n", hint);
    }
    return ExitStatus;
}
