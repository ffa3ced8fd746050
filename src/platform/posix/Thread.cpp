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
    pthread_mutex_t Mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t Done = PTHREAD_COND_INITIALIZER;
};

namespace {
std::atomic<bool> Terminating{false};

// The default slack of 50 us lets the kernel fire a worker's sleeps and
// poll time-outs that much late, on every protocol pause of every exchange.
constexpr unsigned long WorkerTimerSlackNs = 1000;

void *Trampoline(void *raw) {
    auto *thread = static_cast<Thread *>(raw);
#ifdef PR_SET_TIMERSLACK
    prctl(PR_SET_TIMERSLACK, WorkerTimerSlackNs, 0, 0, 0);
#endif
    thread->Routine(thread->Argument);
    pthread_mutex_lock(&thread->Mutex);
    thread->Ended.store(true, std::memory_order_release);
    pthread_cond_broadcast(&thread->Done);
    pthread_mutex_unlock(&thread->Mutex);
    return nullptr;
}

timespec Deadline(uint32_t ms) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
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
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&thread->Done, &attr);
    pthread_condattr_destroy(&attr);
    thread->Routine = routine;
    thread->Argument = argument;
    if (pthread_create(&thread->Id, nullptr, &Trampoline, thread) != 0) {
        pthread_cond_destroy(&thread->Done);
        delete thread;
        return nullptr;
    }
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
    const timespec deadline = Deadline(timeoutMs);
    pthread_mutex_lock(&thread->Mutex);
    while (!thread->Ended.load(std::memory_order_acquire)) {
        if (pthread_cond_timedwait(&thread->Done, &thread->Mutex, &deadline) == ETIMEDOUT) break;
    }
    const bool ended = thread->Ended.load(std::memory_order_acquire);
    pthread_mutex_unlock(&thread->Mutex);
    return ended;
}

void CloseThread(Thread *thread) {
    if (!thread) return;
    // A closed handle belongs to a thread that has stored its result and is
    // leaving: joining costs nothing and leaves no thread behind the library.
    pthread_join(thread->Id, nullptr);
    pthread_cond_destroy(&thread->Done);
    pthread_mutex_destroy(&thread->Mutex);
    delete thread;
}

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
