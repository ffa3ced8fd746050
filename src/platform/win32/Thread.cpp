#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <new>

#include "../Thread.h"

namespace Platform {

struct Thread {
    HANDLE Handle = nullptr;
    std::atomic<int> References{1};
};

namespace {
std::atomic<bool> Terminating{false};
std::atomic<std::size_t> OpenHandles{0};

// Handed to the new thread, which frees it: the handle's owner may close it
// before the thread has looked at its start block.
struct StartBlock {
    ThreadRoutine Routine;
    void *Argument;
    HMODULE Module;
    // The host thread that started the worker (null if it cannot be had).
    HANDLE Starter;
    // The worker's own handle of an event it sets once it runs (the starter
    // waits on a handle of its own, which it may close first).
    HANDLE Running;
};

// How long a start waits for its worker to run. A process that ends while
// one of its threads is still being set up can fault inside Wine (and end
// with 1 or a segmentation fault); once the worker runs, a host may leave at
// once. Bounded, so a start made where no thread can start (under the
// loader lock) still returns.
constexpr DWORD RunningWaitMs = 2000;

// A process whose last thread ends by ExitThread takes that thread's exit
// code. A worker is that last thread when the host's threads have ended
// while it ran (a main thread that ended by ExitThread, not by returning
// from main): it ends with the code of the host thread that started it if
// that one has ended, so the process still ends with the host's code, and
// with 0 otherwise.
DWORD HostExitCode(HANDLE starter) {
    DWORD code = 0;
    if (!starter) return 0;
    if (WaitForSingleObject(starter, 0) != WAIT_OBJECT_0 || !GetExitCodeThread(starter, &code)) code = 0;
    CloseHandle(starter);
    return code;
}

DWORD WINAPI Trampoline(LPVOID raw) {
    StartBlock *block = static_cast<StartBlock *>(raw);
    const ThreadRoutine routine = block->Routine;
    void *const argument = block->Argument;
    const HMODULE module = block->Module;
    const HANDLE starter = block->Starter;
    const HANDLE running = block->Running;
    delete block;
    if (running) {
        SetEvent(running);
        CloseHandle(running);
    }
    routine(argument);
    const DWORD code = HostExitCode(starter);
    // Gives back the worker's hold on the library without returning into
    // it: the unload it may complete unmaps this code.
    if (module) FreeLibraryAndExitThread(module, code);
    return code;
}

HANDLE CallingThread() {
    HANDLE self = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, GetCurrentThread(), process, &self, SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION,
                         FALSE, 0))
        return nullptr;
    return self;
}

// A worker keeps the library it runs in loaded until it has left its code:
// once it has marked its probe idle, an unload by the host (which waits only
// for that) must not unmap the instructions it still runs on its way out.
// The last worker out completes such an unload. Code linked into the program
// itself needs no hold (null).
HMODULE HoldLibrary() {
    const auto address = reinterpret_cast<LPCSTR>(&Trampoline);
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            address, &module) ||
        module == GetModuleHandleA(nullptr))
        return nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &module) ? module : nullptr;
}
}  // namespace

Thread *StartThread(ThreadRoutine routine, void *argument, uint32_t *threadId) {
    Thread *thread = new (std::nothrow) Thread;
    StartBlock *block = new (std::nothrow) StartBlock{routine, argument, nullptr, nullptr, nullptr};
    if (!thread || !block) {
        delete thread;
        delete block;
        return nullptr;
    }
    block->Module = HoldLibrary();
    block->Starter = CallingThread();
    HANDLE running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE process = GetCurrentProcess();
    if (running && !DuplicateHandle(process, running, process, &block->Running, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        CloseHandle(running);
        running = nullptr;
        block->Running = nullptr;
    }
    DWORD id = 0;
    thread->Handle = CreateThread(nullptr, 0, &Trampoline, block, 0, &id);
    if (!thread->Handle) {
        if (block->Module) FreeLibrary(block->Module);
        if (block->Starter) CloseHandle(block->Starter);
        if (running) CloseHandle(running);
        if (block->Running) CloseHandle(block->Running);
        delete block;
        delete thread;
        return nullptr;
    }
    if (running) {
        // The worker sets it before anything else, or its thread has ended.
        const HANDLE either[2] = {running, thread->Handle};
        WaitForMultipleObjects(2, either, FALSE, RunningWaitMs);
        CloseHandle(running);
    }
    if (threadId) *threadId = id;
    OpenHandles.fetch_add(1, std::memory_order_relaxed);
    return thread;
}

ThreadState QueryThread(Thread *thread) {
    if (!thread || !thread->Handle) return ThreadState::Unknown;
    DWORD code = 0;
    if (!GetExitCodeThread(thread->Handle, &code)) return ThreadState::Unknown;
    return code == STILL_ACTIVE ? ThreadState::Running : ThreadState::Ended;
}

bool WaitThread(Thread *thread, uint32_t timeoutMs) {
    if (!thread || !thread->Handle) return false;
    return WaitForSingleObject(thread->Handle, timeoutMs) == WAIT_OBJECT_0;
}

Thread *RetainThread(Thread *thread) {
    if (thread) thread->References.fetch_add(1, std::memory_order_relaxed);
    return thread;
}

void CloseThread(Thread *thread) {
    if (!thread) return;
    if (thread->References.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Never waits: this may run under the loader lock while the library
    // unloads, where a thread that is leaving could not finish.
    if (thread->Handle) CloseHandle(thread->Handle);
    delete thread;
    OpenHandles.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t OpenThreadHandles() { return OpenHandles.load(std::memory_order_relaxed); }

void SleepMs(uint32_t ms) { Sleep(ms); }

uint32_t TickMs() { return timeGetTime(); }

void PumpOneMessage() {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool ProcessTerminating() { return Terminating.load(std::memory_order_relaxed); }
void SetProcessTerminating() { Terminating.store(true, std::memory_order_relaxed); }

}  // namespace Platform
