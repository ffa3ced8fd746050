#include <windows.h>

#include "../Library.h"

// Acts only on process detach. A non-null reserved pointer means the process
// is ending: its other threads are already gone.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) LibraryUnload(reserved != nullptr);
    return TRUE;
}
