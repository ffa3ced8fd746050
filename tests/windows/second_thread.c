/*
 * A program without the library whose process ends while a second thread
 * still runs, to show what Wine does then (see second_thread_stress):
 *
 *   second_thread MODE SPIN
 *
 * MODE: sleep (Sleep(1) for ever), spin (a busy loop), wait (one wait on an
 * event that is never set), exit (ExitThread(7) after SPIN rounds of a
 * loop). main returns 0 as soon as the thread has started, so the process
 * must end with 0 and write nothing.
 */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static volatile LONG started;
static const char *mode = "";

static DWORD WINAPI Second(LPVOID spin) {
    volatile DWORD i;
    started = 1;
    if (strcmp(mode, "sleep") == 0)
        for (;;) Sleep(1);
    if (strcmp(mode, "spin") == 0)
        for (;;) {
        }
    if (strcmp(mode, "wait") == 0) WaitForSingleObject(CreateEventA(NULL, TRUE, FALSE, NULL), INFINITE);
    for (i = 0; i < (DWORD)(ULONG_PTR)spin; ++i) {
    }
    ExitThread(7);
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    mode = argv[1];
    if (!CreateThread(NULL, 0, Second, (LPVOID)(ULONG_PTR)strtoul(argv[2], NULL, 10), 0, NULL)) return 2;
    while (!started) Sleep(0);
    return 0;
}
