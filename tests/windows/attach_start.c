/*
 * A DLL that starts a reading of the host's probe "attach" from its DllMain,
 * where the loader lock is held and no new thread can run before it is
 * released: the start must still return, and the reading end once the DLL
 * is loaded (exit_host attach). It also counts the threads that have passed
 * their setup (the loader tells every DLL of a new thread before the thread
 * runs), for exit_host started.
 */
#include <ZELProbe.h>
#include <windows.h>

static ProbeHandle probe;
static int status = -1;
static volatile LONG attached;

__declspec(dllexport) ProbeHandle __cdecl AttachedProbe(int *started) {
    *started = status;
    return probe;
}

__declspec(dllexport) LONG __cdecl ThreadsAttached(void) { return InterlockedCompareExchange(&attached, 0, 0); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&attached);
    if (reason == DLL_PROCESS_ATTACH) {
        probe = ZEL_FindProbeHandleGivenName("attach");
        status = probe ? 0 : -2;
        if (status == 0) status = ZEL_InitiateReadField(probe);
    }
    return TRUE;
}
