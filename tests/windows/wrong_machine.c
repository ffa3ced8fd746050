/*
 * Loads the DLL named on the command line, which is of the other machine,
 * and expects Windows to refuse it as ERROR_BAD_EXE_FORMAT (193), the sign
 * the Windows page tells users to look for.
 */
#include <stdio.h>
#include <windows.h>

int main(int argc, char **argv) {
    HMODULE module;
    DWORD error;
    if (argc < 2) return 2;
    module = LoadLibraryA(argv[1]);
    error = GetLastError();
    printf("LoadLibrary %s: %s, error %lu\n", argv[1], module ? "loaded" : "refused", (unsigned long)error);
    return module == NULL && error == ERROR_BAD_EXE_FORMAT ? 0 : 1;
}
