/*
 * Opens one probe, with an optional trace around its life, and undoes both on Close, which the
 * destructor also calls. The trace starts before the probe is created and stops after it is
 * removed, so it spans both.
 */
#include "ProbeSession.h"

bool StartTrace(const Context &c, int &exitCode) {
    if (!c.Args.Has("trace")) return true;
    const int s = ZELX_SetTrace(c.Args.Get("trace", "").c_str());
    if (s == 0) return true;
    exitCode = ReportStatus("starting the trace", s);
    return false;
}

bool ProbeSession::Open(const Context &c, int &exitCode) {
    if (!StartTrace(c, exitCode)) return false;
    // Set before creation is tried, so Close ends the trace even when no probe results.
    Tracing = c.Args.Has("trace");
    ProbeHandle h = nullptr;
    int s = ZEL_CreateProbe(c.Name.c_str(), &h, c.Connection.c_str(), c.Model.c_str());
    if (s != 0) {
        // Fetched before ZEL_RemoveProbe, so the detail belongs to the failed creation.
        const std::string detail = LastErrorDetail();
        // A detected probe whose initialisation failed comes back registered.
        if (h) ZEL_RemoveProbe(h);
        std::string what = "creating a \"" + c.Model + "\" probe on " + c.Connection;
        exitCode = ReportStatus(what.c_str(), s, detail);
        return false;
    }
    Handle = h;
    return true;
}

void ProbeSession::Close() {
    // Both members are cleared after use, so a second Close does nothing.
    if (Handle) ZEL_RemoveProbe(Handle);
    Handle = nullptr;
    if (Tracing) ZELX_SetTrace(nullptr);
    Tracing = false;
}

std::string ProbeText(TextExport get, ProbeHandle h) {
    char buffer[1024];
    if (get(h, buffer, sizeof buffer) != 0) return std::string();
    return buffer;
}
