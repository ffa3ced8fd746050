/*
 * A program without the library whose process ends while a second thread
 * still runs, to show what Wine does then (see second_thread_stress):
 *
 *   second_thread MODE WHEN
 *
 * MODE: what the second thread does: sleep (Sleep(1) for ever), spin (a
 * busy loop), wait (one wait on an event that is never set), exit
 * (ExitThread(7) at once). WHEN: main returns 0 at-once after creating the
 * thread, as a host that starts a reading and leaves does, once the
 * thread is running, or once it has ended (exit only, as a host that waits
 * for its reading does). The process must end with 0 and write nothing.
 */
#include <string.h>
#include <windows.h>

static volatile LONG running;
static const char *mode = "";

static DWORD WINAPI Second(LPVOID unused) {
    (void)unused;
    running = 1;
    if (strcmp(mode, "sleep") == 0)
        for (;;) Sleep(1);
    if (strcmp(mode, "spin") == 0)
        for (;;) {
        }
    if (strcmp(mode, "wait") == 0) WaitForSingleObject(CreateEventA(NULL, TRUE, FALSE, NULL), INFINITE);
    ExitThread(7);
}

int main(int argc, char **argv) {
    HANDLE thread;
    if (argc < 3) return 2;
    mode = argv[1];
    thread = CreateThread(NULL, 0, Second, NULL, 0, NULL);
    if (!thread) return 2;
    if (strcmp(argv[2], "running") == 0)
        while (!running) Sleep(0);
    if (strcmp(argv[2], "ended") == 0 && strcmp(mode, "exit") == 0) WaitForSingleObject(thread, INFINITE);
    return 0;
}
