/*
 * A plain C host that leaves in one of the ways hosts leave, for the exit
 * tests: the process must end with its own exit code and nothing else.
 *
 *   exit_host usage               one line to stderr and exit 1, as a usage error
 *   exit_host read                the simulated probe read and removed, exit 0
 *   exit_host running             exit 0 while a reading of the simulated probe runs
 *                                 (its worker ends about as the process does)
 *   exit_host line LABEL COMn     exit 0 while a reading on COMn waits for a reply
 *                                 that the emulator holds back (left unremoved, the
 *                                 probe goes at unload, after the worker is gone)
 *   exit_host thread CODE         (Windows) the main thread ends by ExitThread(CODE)
 *                                 while a reading of the simulated probe runs: the
 *                                 process, whose last thread may be the worker,
 *                                 must still end with CODE
 *   exit_host started             (Windows) as running, and the reading's worker has
 *                                 passed its thread's setup when its start returns, so
 *                                 that the process does not end during that setup
 *   exit_host attach              (Windows) creates the simulated probe "attach" and
 *                                 loads attach_start.dll, whose DllMain starts a reading
 *                                 of it under the loader lock: that start must return
 *                                 and the reading end once the load is done, then exit 0
 */
#include <ZELProbe.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#endif

static int Fail(const char *what, int status) {
    fprintf(stderr, "exit_host: %s: status %d\n", what, status);
    return 2;
}

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    ProbeHandle probe = 0;
    float x, y, z, combined;
    char answer[256];
    int s;

    if (strcmp(mode, "usage") == 0) {
        fputs("exit_host: a usage error\n", stderr);
        return 1;
    }
    if (strcmp(mode, "read") == 0 || strcmp(mode, "running") == 0) {
        if ((s = ZEL_CreateProbe("exit", &probe, "SIMULATED", "Virtual")) != 0) return Fail("creating", s);
        if (strcmp(mode, "running") == 0) {
            if ((s = ZEL_InitiateReadField(probe)) != 0) return Fail("starting a reading", s);
            return ZEL_IsOperationComplete(probe) == 0 ? 0 : Fail("the reading ended too soon", 0);
        }
        if ((s = ZEL_ReadFieldSynchronous(probe, &x, &y, &z, &combined)) != 0) return Fail("reading", s);
        if ((s = ZEL_RemoveProbe(probe)) != 0) return Fail("removing", s);
        return 0;
    }
#if defined(_WIN32)
    if (strcmp(mode, "thread") == 0 && argc > 2) {
        if ((s = ZEL_CreateProbe("exit", &probe, "SIMULATED", "Virtual")) != 0) return Fail("creating", s);
        if ((s = ZEL_InitiateReadField(probe)) != 0) return Fail("starting a reading", s);
        ExitThread((DWORD)atoi(argv[2]));
    }
    if (strcmp(mode, "started") == 0) {
        typedef LONG(__cdecl * Count)(void);
        HMODULE dll = LoadLibraryA("attach_start.dll");
        Count attached = dll ? (Count)(void (*)(void))GetProcAddress(dll, "ThreadsAttached") : NULL;
        LONG before;
        if (!attached) return Fail("attach_start.dll does not load", 0);
        if ((s = ZEL_CreateProbe("exit", &probe, "SIMULATED", "Virtual")) != 0) return Fail("creating", s);
        before = attached();
        if ((s = ZEL_InitiateReadField(probe)) != 0) return Fail("starting a reading", s);
        if (attached() == before) return Fail("the start returned before its worker's thread was set up", 0);
        return ZEL_IsOperationComplete(probe) == 0 ? 0 : Fail("the reading ended too soon", 0);
    }
    if (strcmp(mode, "attach") == 0) {
        typedef ProbeHandle(__cdecl * Attached)(int *);
        HMODULE dll;
        Attached attached;
        int i;
        if ((s = ZEL_CreateProbe("attach", &probe, "SIMULATED", "Virtual")) != 0) return Fail("creating", s);
        dll = LoadLibraryA("attach_start.dll");
        attached = dll ? (Attached)(void (*)(void))GetProcAddress(dll, "AttachedProbe") : NULL;
        if (!attached) return Fail("attach_start.dll does not load", 0);
        probe = attached(&s);
        if (s != 0) return Fail("starting a reading under the loader lock", s);
        /* Bounded, so that a worker that never runs fails rather than hangs. */
        for (i = 0; i < 1200 && ZEL_IsOperationComplete(probe) == 0; ++i) Sleep(50);
        if ((s = ZEL_Field(probe, &x, &y, &z, &combined)) != 0) return Fail("the reading started under the loader lock", s);
        if ((s = ZEL_RemoveProbe(probe)) != 0) return Fail("removing", s);
        return 0;
    }
#endif
    if (strcmp(mode, "line") == 0 && argc > 3) {
        if ((s = ZEL_CreateProbe("exit", &probe, argv[3], argv[2])) != 0) return Fail("creating", s);
        /* Every reply from now on comes a minute late: the reading's worker
         * waits inside a read of the line when the process leaves. */
        ZEL_WriteString(probe, "\001fault late always 60000\r");
        if ((s = ZEL_ReadString(probe, answer, (int)sizeof answer)) != 0) return Fail("asking for late replies", s);
        if ((s = ZEL_InitiateReadField(probe)) != 0) return Fail("starting a reading", s);
        return 0;
    }
    fputs("usage: exit_host usage|read|running|line LABEL COMn|thread CODE|started|attach\n", stderr);
    return 1;
}
