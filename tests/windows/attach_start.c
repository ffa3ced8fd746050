/*
 * A DLL that starts a reading of the host's probe "attach" from its DllMain,
 * where the loader lock is held and no new thread can run before it is
 * released: the start must still return, and the reading end once the DLL
 * is loaded (exit_host attach).
 */
#include <ZELProbe.h>
#include <windows.h>

static ProbeHandle probe;
static int status = -1;

__declspec(dllexport) ProbeHandle __cdecl AttachedProbe(int *started) {
    *started = status;
    return probe;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        probe = ZEL_FindProbeHandleGivenName("attach");
        status = probe ? 0 : -2;
        if (status == 0) status = ZEL_InitiateReadField(probe);
    }
    return TRUE;
}
