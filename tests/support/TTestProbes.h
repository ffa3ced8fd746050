// Probes for tests of the engine and the registry: an operation that runs
// until the test lets it finish.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "TProbeBase.h"
#include "platform/Thread.h"

// Waits for a condition with a generous bound; false when it never came.
template <class F>
bool WaitFor(F condition, uint32_t boundMs = 10000) {
    const uint32_t start = Platform::TickMs();
    while (!condition()) {
        if (Platform::TickMs() - start > boundMs) return false;
        Platform::SleepMs(1);
    }
    return true;
}

class THeldProbe : public TProbeBase {
public:
    explicit THeldProbe(std::vector<int> *destroyed = nullptr, int id = 0) : Destroyed(destroyed), Id(id) {}
    ~THeldProbe() override {
        if (Destroyed) Destroyed->push_back(Id);
    }

    // ReadField runs until Release; it stores a field and returns Result.
    StatusCode ReadField() override {
        Started.store(true);
        WaitFor([this] { return Released.load(); }, 60000);
        Put(FieldX, 42.0f);
        return Result;
    }
    StatusCode ReadBattery() override {
        Last.store(OpReadBattery);
        return 11;
    }
    StatusCode ReadTemperature() override {
        Last.store(OpReadTemperature);
        return 12;
    }
    StatusCode SetRange(int range) override {
        Last.store(OpSetRange);
        RangeSeen.store(Range.load());
        return range == 300 ? Status::InvalidParameter : Status::Ok;
    }

    std::atomic<bool> Started{false};
    std::atomic<bool> Released{false};
    std::atomic<int> Last{-1};
    std::atomic<int> RangeSeen{-1};
    StatusCode Result = 26;
    std::vector<int> *Destroyed;
    int Id;
};
