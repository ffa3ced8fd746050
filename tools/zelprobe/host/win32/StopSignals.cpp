#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "../Host.h"

namespace Host {
namespace {

std::atomic<bool> Stop(false);

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (Stop.exchange(true)) ExitProcess(130);
            // For a close the process ends when this returns: give the
            // command the time it needs to finish its files.
            if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(4000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void CatchStopSignals(bool) {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

const std::atomic<bool> &StopFlag() {
    return Stop;
}

bool TakeReopenRequest() {
    return false;
}

void QuickExit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace Host
