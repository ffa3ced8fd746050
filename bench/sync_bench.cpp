// A synchronous reading of the simulated probe through the shipped library:
// 30 ms of simulated measuring time plus whatever the engine adds (thread
// start, the wait for its end, the stored read). The counter overhead_us is
// the mean wall time above the 30 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "ZELProbe.h"

namespace {

constexpr double MeasuringTimeUs = 30000.0;

template <class Call>
void Sync(benchmark::State &state, const char *label, Call call) {
    ProbeHandle h{};
    if (ZEL_CreateProbe(label, &h, "SIMULATED", "Virtual") != 0) {
        state.SkipWithError("creation failed");
        return;
    }
    double worst = 0.0, total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(call(h));
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        total += us;
        if (us > worst) worst = us;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["overhead_us"] = total / n - MeasuringTimeUs;
    state.counters["worst_overhead_us"] = worst - MeasuringTimeUs;
    ZEL_RemoveProbe(h);
}

void BM_Simulated_ReadFieldSynchronous(benchmark::State &state) {
    Sync(state, "sync", [](ProbeHandle h) {
        float x, y, z, c;
        return ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c);
    });
}
BENCHMARK(BM_Simulated_ReadFieldSynchronous)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same reading started and polled the way a host without the
// synchronous export would do it: every 1 ms.
void BM_Simulated_InitiateAndPoll(benchmark::State &state) {
    Sync(state, "poll", [](ProbeHandle h) {
        ZEL_InitiateReadField(h);
        while (ZEL_IsOperationComplete(h) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        float x, y, z, c;
        return ZEL_Field(h, &x, &y, &z, &c);
    });
}
BENCHMARK(BM_Simulated_InitiateAndPoll)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// Operations without measuring time: the bare cost of one worker round trip.
void BM_Simulated_ReadBatterySynchronous(benchmark::State &state) {
    ProbeHandle h{};
    ZEL_CreateProbe("battery", &h, "SIMULATED", "Virtual");
    int battery = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ZEL_ReadBatterySynchronous(h, &battery));
    ZEL_RemoveProbe(h);
}
BENCHMARK(BM_Simulated_ReadBatterySynchronous)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same round trip after 4 ms without work, as between the exchanges of
// a real reading: idle processors have gone to sleep by then, and waking
// one for the new thread and the caller again at its end is part of what
// every operation costs (on a virtual machine far more than back to back).
void BM_Simulated_ReadBatterySynchronous_AfterIdle(benchmark::State &state) {
    ProbeHandle h{};
    ZEL_CreateProbe("battery idle", &h, "SIMULATED", "Virtual");
    int battery = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ZEL_ReadBatterySynchronous(h, &battery));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ZEL_RemoveProbe(h);
}
BENCHMARK(BM_Simulated_ReadBatterySynchronous_AfterIdle)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
