// The sinks of one run, each on a thread of its own with a bounded queue.
// Emit only enqueues: it never waits for a sink. A full queue drops its
// oldest records, counts them and leaves one Gap record in their place.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Sink.h"

namespace Acquire {

// What a run's summary and /metrics show of one sink.
struct SinkStats {
    std::string Name;
    std::size_t Queued = 0;     // records waiting now
    std::size_t Limit = 0;      // the queue's bound
    std::uint64_t Written = 0;  // records the sink took (Ok)
    std::uint64_t Dropped = 0;  // records dropped from the full queue
    bool Failed = false;        // disabled by a Fatal answer
    bool Retrying = false;      // the head record waits for a retry
    std::string Problem;        // the sink's reason, when Failed or Retrying
};

class SinkSet {
public:
    static const std::size_t DefaultQueueLimit = 10000;
    using Clock = std::chrono::steady_clock;

    SinkSet();
    ~SinkSet();
    SinkSet(const SinkSet &) = delete;
    SinkSet &operator=(const SinkSet &) = delete;

    // Before Open. The set keeps the sink until it is destroyed.
    void Add(std::shared_ptr<Sink> sink, std::size_t queueLimit = DefaultQueueLimit);
    // Opens every sink in order; on a failure closes those opened and names
    // the sink in error.
    bool Open(const Session &session, std::string &error);
    // Starts the threads; records emitted before are queued and kept.
    void Start();
    // To every sink that is not disabled.
    void Emit(const RecordPtr &record);
    // True when every queue is empty and no sink is busy with a record, by
    // the deadline. A sink stuck in Retry counts as busy.
    bool WaitIdle(Clock::time_point deadline);
    // Offers each sink what is queued until the deadline, then closes it, in
    // the order added; a sink's own Close has until the deadline, and some
    // seconds at the least. A sink still writing or closing past that is left
    // to the process's end. Idempotent.
    void Close(Clock::time_point deadline);
    std::vector<SinkStats> Stats() const;
    // Whether any sink has been disabled by a Fatal answer.
    bool AnyFailed() const;

private:
    struct Slot;
    static void Run(Slot &slot);

    std::vector<std::shared_ptr<Slot>> Slots;
    bool Started = false, Closed = false;
};

}  // namespace Acquire
