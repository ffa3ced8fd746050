#include "SinkSet.h"

#include <algorithm>
#include <cstdio>

namespace Acquire {

namespace {

// Retry back-off of a sink's head record, and how often it may complain.
const auto RetryFirst = std::chrono::milliseconds(100);
const auto RetryCap = std::chrono::seconds(5);
// What a sink's own Close may take at the least after its last write, when
// Close's deadline leaves less: a log's last sync.
const auto CloseGrace = std::chrono::seconds(5);

}  // namespace

struct SinkSet::Slot {
    std::shared_ptr<Sink> Target;
    std::size_t Limit = DefaultQueueLimit;
    std::string Name;

    mutable std::mutex Mutex;
    std::condition_variable Wake, Idle;
    std::deque<RecordPtr> Queue;
    bool Busy = false;      // the thread holds a record outside the queue
    bool Ending = false;    // Close asked: drain, then stop
    bool Abandon = false;   // Close's deadline passed: stop at once
    bool Drained = false;   // the thread writes no more
    bool CloseNow = false;  // Close asks the sink's own Close, on the thread
    bool Ended = false;     // the sink's own Close returned
    bool Failed = false;
    bool Retrying = false;
    std::string Problem;
    std::uint64_t Written = 0, Dropped = 0;
    std::thread Thread;
};

SinkSet::SinkSet() = default;

SinkSet::~SinkSet() {
    Close(Clock::now() + std::chrono::seconds(5));
}

void SinkSet::Add(std::shared_ptr<Sink> sink, std::size_t queueLimit) {
    auto slot = std::make_shared<Slot>();
    slot->Name = sink->Name();
    slot->Target = std::move(sink);
    slot->Limit = std::max<std::size_t>(queueLimit, 2);
    Slots.push_back(std::move(slot));
}

bool SinkSet::Open(const Session &session, std::string &error) {
    for (std::size_t i = 0; i < Slots.size(); ++i) {
        std::string why;
        if (!Slots[i]->Target->Open(session, why)) {
            error = why;
            for (std::size_t k = 0; k < i; ++k) Slots[k]->Target->Close();
            // Nothing of this set runs or closes again.
            Closed = true;
            return false;
        }
    }
    return true;
}

void SinkSet::Start() {
    if (Started || Closed) return;
    Started = true;
    for (auto &slot : Slots) {
        // The thread keeps its slot: one left behind past Close's deadline
        // outlives the set.
        std::shared_ptr<Slot> s = slot;
        s->Thread = std::thread([s] { Run(*s); });
    }
}

void SinkSet::Emit(const RecordPtr &record) {
    for (auto &slot : Slots) {
        Slot &s = *slot;
        {
            std::lock_guard<std::mutex> hold(s.Mutex);
            if (s.Failed || s.Drained) continue;
            s.Queue.push_back(record);
            if (s.Queue.size() > s.Limit) {
                // The oldest go; one Gap record at the front says how many.
                std::uint64_t dropped = 0;
                while (s.Queue.size() >= s.Limit || (!s.Queue.empty() && s.Queue.front()->Kind == RecordKind::Gap)) {
                    // An earlier gap is folded into the new one.
                    if (s.Queue.front()->Kind == RecordKind::Gap) {
                        dropped += s.Queue.front()->Dropped;
                    } else {
                        ++dropped;
                        ++s.Dropped;
                    }
                    s.Queue.pop_front();
                }
                auto gap = std::make_shared<Record>();
                gap->Kind = RecordKind::Gap;
                gap->Dropped = dropped;
                gap->TimeMs = record->TimeMs;
                gap->Elapsed = record->Elapsed;
                s.Queue.push_front(std::move(gap));
            }
        }
        s.Wake.notify_one();
    }
}

void SinkSet::Run(Slot &s) {
    auto backoff = RetryFirst;
    auto lastComplaint = Clock::time_point();
    std::unique_lock<std::mutex> lock(s.Mutex);
    for (;;) {
        if (s.Abandon) break;
        if (s.Queue.empty()) {
            if (s.Ending) break;
            const Clock::time_point flush = s.Target->NextFlush();
            if (flush != Clock::time_point::max() && flush <= Clock::now()) {
                lock.unlock();
                s.Target->Flush();
                lock.lock();
                continue;
            }
            s.Idle.notify_all();
            if (flush == Clock::time_point::max())
                s.Wake.wait(lock, [&] { return !s.Queue.empty() || s.Ending || s.Abandon; });
            else
                s.Wake.wait_until(lock, flush, [&] { return !s.Queue.empty() || s.Ending || s.Abandon; });
            continue;
        }
        RecordPtr record = s.Queue.front();
        s.Queue.pop_front();
        s.Busy = true;
        lock.unlock();
        const Sink::Result result = s.Target->Write(*record);
        if (s.Target->NextFlush() <= Clock::now()) s.Target->Flush();
        lock.lock();
        s.Busy = false;
        // A gap or a kind the sink does not keep: the retry goes on as it was.
        if (result == Sink::Result::Ignored) continue;
        if (result == Sink::Result::Ok) {
            ++s.Written;
            if (s.Retrying) {
                s.Retrying = false;
                std::fprintf(stderr, "zelprobe: %s: writing again\n", s.Name.c_str());
            }
            backoff = RetryFirst;
            continue;
        }
        s.Problem = s.Target->Problem();
        // Offered again first; the bound is kept by what comes after it.
        if (result == Sink::Result::Retry) s.Queue.push_front(record);
        if (result == Sink::Result::Fatal) {
            s.Failed = true;
            s.Queue.clear();
            std::fprintf(stderr, "zelprobe: %s: %s; this output is stopped\n", s.Name.c_str(), s.Problem.c_str());
            break;
        }
        const auto now = Clock::now();
        if (!s.Retrying || now - lastComplaint > std::chrono::minutes(10)) {
            std::fprintf(stderr, "zelprobe: %s: %s; holding the readings (at most %zu) until it works again\n",
                         s.Name.c_str(), s.Problem.c_str(), s.Limit);
            lastComplaint = now;
        }
        s.Retrying = true;
        if (s.Ending) {
            // Closing: one more try at the deadline's pace, no longer waits.
            s.Wake.wait_for(lock, RetryFirst, [&] { return s.Abandon; });
        } else {
            s.Wake.wait_for(lock, backoff, [&] { return s.Abandon || s.Ending; });
        }
        backoff = std::min<std::chrono::milliseconds>(backoff * 2, RetryCap);
    }
    s.Drained = true;
    s.Idle.notify_all();
    // The sink's own Close runs here, in the set's order, so that the set's
    // Close can bound it as it bounds the writes.
    s.Wake.wait(lock, [&] { return s.CloseNow; });
    lock.unlock();
    s.Target->Close();
    lock.lock();
    s.Ended = true;
    s.Idle.notify_all();
}

bool SinkSet::WaitIdle(Clock::time_point deadline) {
    for (auto &slot : Slots) {
        Slot &s = *slot;
        std::unique_lock<std::mutex> lock(s.Mutex);
        if (!Started) return s.Queue.empty();
        if (!s.Idle.wait_until(lock, deadline,
                               [&] { return s.Drained || s.Failed || (s.Queue.empty() && !s.Busy && !s.Retrying); }))
            return false;
    }
    return true;
}

void SinkSet::Close(Clock::time_point deadline) {
    if (Closed) return;
    Closed = true;
    if (!Started) {
        // Opened but never run: what was queued is still offered once.
        for (auto &slot : Slots) {
            for (const RecordPtr &r : slot->Queue) {
                const Sink::Result result = slot->Target->Write(*r);
                if (result == Sink::Result::Retry || result == Sink::Result::Fatal) break;
            }
            slot->Target->Close();
        }
        return;
    }
    for (auto &slot : Slots) {
        std::lock_guard<std::mutex> hold(slot->Mutex);
        slot->Ending = true;
        slot->Wake.notify_all();
    }
    for (auto &slot : Slots) {
        Slot &s = *slot;
        std::unique_lock<std::mutex> lock(s.Mutex);
        if (!s.Idle.wait_until(lock, deadline, [&] { return s.Drained; })) {
            s.Abandon = true;
            s.Wake.notify_all();
            // A write stuck inside the system is not waited for longer.
            if (!s.Idle.wait_for(lock, std::chrono::milliseconds(200), [&] { return s.Drained; })) {
                lock.unlock();
                s.Thread.detach();
                continue;
            }
        }
        s.CloseNow = true;
        s.Wake.notify_all();
        // Nor is a Close stuck there: the thread is left with its slot.
        if (!s.Idle.wait_until(lock, std::max(deadline, Clock::now() + CloseGrace), [&] { return s.Ended; })) {
            lock.unlock();
            s.Thread.detach();
            continue;
        }
        lock.unlock();
        s.Thread.join();
    }
}

std::vector<SinkStats> SinkSet::Stats() const {
    std::vector<SinkStats> out;
    for (const auto &slot : Slots) {
        std::lock_guard<std::mutex> hold(slot->Mutex);
        SinkStats st;
        st.Name = slot->Name;
        st.Queued = slot->Queue.size();
        st.Limit = slot->Limit;
        st.Written = slot->Written;
        st.Dropped = slot->Dropped;
        st.Failed = slot->Failed;
        st.Retrying = slot->Retrying;
        st.Problem = slot->Problem;
        out.push_back(st);
    }
    return out;
}

bool SinkSet::AnyFailed() const {
    for (const auto &slot : Slots) {
        std::lock_guard<std::mutex> hold(slot->Mutex);
        if (slot->Failed) return true;
    }
    return false;
}

}  // namespace Acquire
