// Worker threads, sleeping and the millisecond tick.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Platform {

struct Thread;  // opaque OS thread handle

using ThreadRoutine = void (*)(void *argument);

// Starts routine(argument) on a new OS thread with default attributes.
// Returns null when the thread cannot be created.
Thread *StartThread(ThreadRoutine routine, void *argument, uint32_t *threadId);

enum class ThreadState { Running, Ended, Unknown };

// Whether the thread has ended; Unknown when its state cannot be read.
ThreadState QueryThread(Thread *thread);

// Blocks until the thread has ended or timeoutMs has passed; true when ended.
bool WaitThread(Thread *thread, uint32_t timeoutMs);

// One more reference to the same handle (null for null). The handle stays
// valid until every reference has been closed, so a thread may wait on its
// reference while another closes its own.
Thread *RetainThread(Thread *thread);

// Closes one reference; the last one releases the handle. The thread itself
// is not stopped.
void CloseThread(Thread *thread);

// Handles of threads started here that are not yet released, process-wide:
// a handle that is dropped instead of closed stays counted.
std::size_t OpenThreadHandles();

void SleepMs(uint32_t ms);

// Millisecond tick counter, wrapping at 2^32.
uint32_t TickMs();

// Dispatches at most one pending window message of the calling thread
// (nothing where the platform has no per-thread message queue).
void PumpOneMessage();

// True while the process is terminating (worker threads may already be gone).
bool ProcessTerminating();
void SetProcessTerminating();

}  // namespace Platform
