/*
 * Checks the folder option named by the caller and --sync; without --sync the value already in
 * settings.Sync stays, and an empty folder counts as missing.
 */
#include "LogOptions.h"

bool ParseLogSettings(const ParsedArgs &a, const char *dirOption, Acquire::LogSettings &settings, std::string &error) {
    settings.Dir = a.Get(dirOption, "");
    if (settings.Dir.empty()) {
        error = std::string("--") + dirOption + " needs a folder";
        return false;
    }
    if (a.Has("sync") &&
        (!ParseDouble(a.Get("sync", ""), settings.Sync) || settings.Sync < 0 || settings.Sync > 3600)) {
        error = "--sync needs seconds between 0 and 3600";
        return false;
    }
    return true;
}
