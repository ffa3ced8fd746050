/*
 * A host that loads the library at run time and unloads it while a reading
 * runs, for the exit tests:
 *
 *   unload_host LABEL COMn
 *
 * The reading waits on a line that has stopped answering, so it runs until
 * its commands' time-outs have passed. The host's unload
 * must leave the library loaded while the reading's worker still runs in it,
 * and the library must go once that worker is out. Exit 0 when both hold.
 */
#include <stdio.h>
#include <windows.h>

#if defined(_WIN64)
#define CALL
#else
#define CALL __stdcall
#endif

typedef int(CALL *CreateProbe)(const char *, void **, const char *, const char *);
typedef int(CALL *OnProbe)(void *);
typedef int(CALL *WriteString)(void *, const char *);
typedef int(CALL *ReadString)(void *, char *, int);

static int Fail(const char *what) {
    fprintf(stderr, "unload_host: %s\n", what);
    return 2;
}

int main(int argc, char **argv) {
    HMODULE library;
    CreateProbe create;
    OnProbe initiate, complete;
    WriteString write;
    ReadString read;
    void *probe = NULL;
    char answer[256];
    int i;

    if (argc < 3) return Fail("usage: unload_host LABEL COMn");
    library = LoadLibraryA("ZELProbe.dll");
    if (!library) return Fail("ZELProbe.dll does not load");
    create = (CreateProbe)(void (*)(void))GetProcAddress(library, "ZEL_CreateProbe");
    initiate = (OnProbe)(void (*)(void))GetProcAddress(library, "ZEL_InitiateReadField");
    complete = (OnProbe)(void (*)(void))GetProcAddress(library, "ZEL_IsOperationComplete");
    write = (WriteString)(void (*)(void))GetProcAddress(library, "ZEL_WriteString");
    read = (ReadString)(void (*)(void))GetProcAddress(library, "ZEL_ReadString");
    if (!create || !initiate || !complete || !write || !read) return Fail("an export is missing");
    if (create("unload", &probe, argv[2], argv[1]) != 0) return Fail("the probe cannot be created");
    /* No reply from now on: every command of the reading waits out its
     * time-out, and then the worker ends on its own. */
    write(probe, "\001fault noreply always\r");
    if (read(probe, answer, (int)sizeof answer) != 0) return Fail("the emulator did not answer");
    if (initiate(probe) != 0 || complete(probe) != 0) return Fail("the reading did not start");
    FreeLibrary(library);
    if (!GetModuleHandleA("ZELProbe.dll")) return Fail("the library went while its reading ran");
    for (i = 0; i < 1200 && GetModuleHandleA("ZELProbe.dll"); ++i) Sleep(50);
    if (GetModuleHandleA("ZELProbe.dll")) return Fail("the library stayed after its reading ended");
    return 0;
}
