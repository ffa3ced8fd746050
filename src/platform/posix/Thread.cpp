#include "../Thread.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace Platform {

struct Thread {
    pthread_t Id{};
    ThreadRoutine Routine = nullptr;
    void *Argument = nullptr;
    std::atomic<bool> Ended{false};
    std::atomic<int> References{1};
    // Set by the waiter that joined; read by the last reference's close.
    bool Joined = false;
};

namespace {
std::atomic<bool> Terminating{false};
std::atomic<std::size_t> OpenHandles{0};

// The default slack of 50 us lets the kernel fire a worker's sleeps and
// poll time-outs that much late, on every protocol pause of every exchange.
constexpr unsigned long WorkerTimerSlackNs = 1000;

void *Trampoline(void *raw) {
    auto *thread = static_cast<Thread *>(raw);
#ifdef PR_SET_TIMERSLACK
    prctl(PR_SET_TIMERSLACK, WorkerTimerSlackNs, 0, 0, 0);
#endif
    thread->Routine(thread->Argument);
    thread->Ended.store(true, std::memory_order_release);
    return nullptr;
}

timespec Deadline(uint32_t ms) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}
}  // namespace

Thread *StartThread(ThreadRoutine routine, void *argument, uint32_t *threadId) {
    auto *thread = new (std::nothrow) Thread;
    if (!thread) return nullptr;
    thread->Routine = routine;
    thread->Argument = argument;
    if (pthread_create(&thread->Id, nullptr, &Trampoline, thread) != 0) {
        delete thread;
        return nullptr;
    }
    OpenHandles.fetch_add(1, std::memory_order_relaxed);
    static std::atomic<uint32_t> nextId{1};
    if (threadId) *threadId = nextId.fetch_add(1, std::memory_order_relaxed);
    return thread;
}

ThreadState QueryThread(Thread *thread) {
    if (!thread) return ThreadState::Unknown;
    return thread->Ended.load(std::memory_order_acquire) ? ThreadState::Ended : ThreadState::Running;
}

bool WaitThread(Thread *thread, uint32_t timeoutMs) {
    if (!thread) return false;
    if (thread->Joined) return true;
    // Joining is the wait itself: one wake-up when the thread is gone,
    // where a signal from the routine's end and then a join took two. The
    // bound only brings the caller back to look at the thread's state, so a
    // step of the wall clock, on which this join's deadline is taken, does
    // no harm.
    const timespec deadline = Deadline(timeoutMs);
    if (pthread_timedjoin_np(thread->Id, nullptr, &deadline) == 0) thread->Joined = true;
    return thread->Joined;
}

Thread *RetainThread(Thread *thread) {
    if (thread) thread->References.fetch_add(1, std::memory_order_relaxed);
    return thread;
}

void CloseThread(Thread *thread) {
    if (!thread) return;
    if (thread->References.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // A closed handle belongs to a thread that has stored its result and is
    // leaving: joining costs nothing and leaves no thread behind the library.
    if (!thread->Joined) pthread_join(thread->Id, nullptr);
    delete thread;
    OpenHandles.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t OpenThreadHandles() { return OpenHandles.load(std::memory_order_relaxed); }

void SleepMs(uint32_t ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

uint32_t TickMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

void PumpOneMessage() {}

bool ProcessTerminating() { return Terminating.load(std::memory_order_relaxed); }
void SetProcessTerminating() { Terminating.store(true, std::memory_order_relaxed); }

}  // namespace Platform
