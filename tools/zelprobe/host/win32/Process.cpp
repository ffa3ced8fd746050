// The process's own figures for /metrics from the Windows API.
#include <windows.h>
// Version 2 names kernel32's K32GetProcessMemoryInfo: no psapi.dll to link.
#define PSAPI_VERSION 2
#include <psapi.h>

#include "../Host.h"

namespace Host {

namespace {

double Seconds(const FILETIME &t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;  // 100 ns units
}

}  // namespace

ProcessFigures Process() {
    ProcessFigures f;
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        f.CpuSeconds = Seconds(kernel) + Seconds(user);
        f.StartTime = Seconds(created) - 11644473600.0;  // from 1601 to 1970
        f.Known = true;
    }
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        f.ResidentBytes = static_cast<double>(memory.WorkingSetSize);
    return f;
}

// Windows files carry access lists, not mode bits; their check is the
// folder's own (see docs/windows.md).
bool OpenToOthers(const std::string &) {
    return false;
}

}  // namespace Host
