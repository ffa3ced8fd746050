// Load through the exports: emulated probes on lines of their own read in
// parallel by several host threads, and a long create-read-remove loop of
// simulated probes. Threads, descriptors and memory are counted before and
// after; every reading must end with its own status and no probe may stay
// busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZELProbe.h"

#if defined(__linux__)
#include <dirent.h>
#include <malloc.h>
#endif

namespace {

#if defined(__linux__)
// Entries of a /proc folder, without "." and "..".
long CountEntries(const char *folder) {
    DIR *dir = opendir(folder);
    if (!dir) return -1;
    long n = 0;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n - (std::string(folder) == "/proc/self/fd" ? 1 : 0);  // the folder's own descriptor
}
struct Resources {
    long Threads = CountEntries("/proc/self/task");
    long Descriptors = CountEntries("/proc/self/fd");
    std::size_t HeapInUse = mallinfo2().uordblks;
};
#endif

#if ZEL_EMULATOR_IN_PROCESS
// Waits with a generous bound for a probe to become idle.
bool IdleWithin(ProbeHandle h, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (ZEL_IsOperationComplete(h) != 1) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
#endif

// 10,000 by default; ZEL_LOAD_PROBES changes it for a longer or shorter run.
int LoopProbes() {
    const char *text = std::getenv("ZEL_LOAD_PROBES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 10000;
}

}  // namespace

// Each probe is created (its initialisation runs on a worker thread), reads
// its battery on another and is removed; every 100th instead starts its 30 ms
// field reading and is removed while that runs, and every 100th after it
// waits for a field reading, which must answer 0. Nothing may stay behind.
TEST(LoadSimulated, CreateReadRemoveLoopLeavesNoThreadDescriptorOrMemoryBehind) {
    // The first creation makes the library's two singletons: not a leak.
    ProbeHandle warm = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("warm", &warm, "SIMULATED", "Virtual"), 0);
    ASSERT_EQ(ZEL_RemoveProbe(warm), 0);
#if defined(__linux__)
    const Resources before;
#endif
    const int n = LoopProbes();
    int created = 0, removed = 0, lost = 0;
    for (int i = 0; i < n; ++i) {
        ProbeHandle h = nullptr;
        if (ZEL_CreateProbe("loop", &h, "SIMULATED", "Virtual") != 0 || !h) break;
        ++created;
        if (i % 100 == 0) {
            if (ZEL_InitiateReadField(h) != 0) ++lost;
        } else if (i % 100 == 50) {
            float x, y, z, c;
            if (ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c) != 0) ++lost;
        } else {
            int battery = 0;
            if (ZEL_ReadBatterySynchronous(h, &battery) != 0 || battery != 93) ++lost;
        }
        if (ZEL_RemoveProbe(h) == 0) ++removed;
    }
    EXPECT_EQ(created, n);
    EXPECT_EQ(removed, n);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName("loop"), nullptr);
#if defined(__linux__)
    // Worker threads end with their operation; give the last ones time to go.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Resources after;
    while (after.Threads > before.Threads && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = Resources();
    }
    EXPECT_EQ(after.Threads, before.Threads);
    EXPECT_EQ(after.Descriptors, before.Descriptors);
    // The allocator keeps some slack; a leak of even 40 bytes per probe would
    // pass 400 kB here.
    EXPECT_LT(after.HeapInUse, before.HeapInUse + 256 * 1024) << "before " << before.HeapInUse;
    RecordProperty("probes", n);
    RecordProperty("threads_before", static_cast<int>(before.Threads));
    RecordProperty("fds_before", static_cast<int>(before.Descriptors));
    RecordProperty("heap_before", static_cast<int>(before.HeapInUse));
    RecordProperty("heap_after", static_cast<int>(after.HeapInUse));
#endif
}

#if ZEL_EMULATOR_IN_PROCESS

#include "EmuLine.h"

// Eight emulated probes of different families, each on its own line, each
// read by a host thread of its own through the gated synchronous call while a
// second thread per probe reads its stored results: every reading ends with
// status 0 and none goes missing.
TEST(LoadLines, ProbesOnTheirOwnLinesReadInParallelByHostThreads) {
    const struct {
        const char *Label;
        const char *Model;
    } kinds[] = {
        {"QV-71xx", "7124HSE"},        {"QV-1975", "1975"},  {"QV-5800 ZEL-CAL", "5800CAL"},
        {"QV-5800D", "5800D"},         {"QV-8310", "8310"},  {"QV-8310 ZEL-CAL", "8310CAL"},
        {"Laser HS", "laserHS"},       {"QL2400", "QL2400"},
    };
    constexpr int Kinds = sizeof kinds / sizeof kinds[0];
    const int readingsPerProbe = 25;

#if defined(__linux__)
    const Resources before;
#endif
    std::vector<std::unique_ptr<EmuLine>> lines;
    std::vector<ProbeHandle> probes;
    for (const auto &k : kinds) {
        lines.push_back(std::make_unique<EmuLine>(k.Model));
        ASSERT_TRUE(lines.back()->Ok()) << lines.back()->Problem();
        ProbeHandle h = nullptr;
        ASSERT_EQ(ZEL_CreateProbe(k.Model, &h, lines.back()->Connection().c_str(), k.Label), 0) << k.Label;
        probes.push_back(h);
    }

    std::atomic<int> sound{0}, failed{0}, stored{0};
    std::atomic<int> readersRunning{Kinds};
    std::vector<std::thread> hosts;
    for (int p = 0; p < Kinds; ++p) {
        hosts.emplace_back([&, p] {
            for (int i = 0; i < readingsPerProbe; ++i) {
                float x, y, z, c;
                if (ZEL_ReadFieldSynchronous(probes[p], &x, &y, &z, &c) == 0)
                    ++sound;
                else
                    ++failed;
            }
            --readersRunning;
        });
        // Stored results may be read at any time, also while a reading runs.
        hosts.emplace_back([&, p] {
            while (readersRunning.load() > 0) {
                float c = 0;
                int battery = 0;
                char units[32];
                if (ZEL_CombinedField(probes[p], &c) >= 0 && ZEL_Battery(probes[p], &battery) >= 0 &&
                    ZEL_GetUnitsString(probes[p], units, sizeof units) == 0)
                    ++stored;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    for (std::thread &t : hosts) t.join();
    EXPECT_EQ(sound.load(), Kinds * readingsPerProbe);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(stored.load(), 0);
    for (int p = 0; p < Kinds; ++p) {
        EXPECT_TRUE(IdleWithin(probes[p], std::chrono::seconds(20))) << kinds[p].Label;
        EXPECT_EQ(ZEL_ProbeStatus(probes[p]), 0) << kinds[p].Label;
        EXPECT_EQ(ZEL_RemoveProbe(probes[p]), 0) << kinds[p].Label;
    }
    lines.clear();
#if defined(__linux__)
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Resources after;
    while ((after.Threads > before.Threads || after.Descriptors > before.Descriptors) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = Resources();
    }
    EXPECT_EQ(after.Threads, before.Threads);
    EXPECT_EQ(after.Descriptors, before.Descriptors);
    RecordProperty("readings", sound.load());
    RecordProperty("stored_reads", stored.load());
#endif
}

#endif
