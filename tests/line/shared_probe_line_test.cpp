// One probe shared by many host threads at once, through the exports: field
// readings started and awaited, battery and temperature reads, range and
// units settings and a gated query, all mixed. The gate lets one operation
// run at a time, so the emulated line sees one exchange at a time, every
// call either runs whole (answering what it answers alone) or is refused as
// busy, and no worker thread stays behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EmuLine.h"
#include "ZELProbe.h"

#if defined(__linux__)
#include <dirent.h>
#elif defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#endif

namespace {

constexpr int Busy = 7;

// Threads of this process, or -1 where they cannot be counted.
long LiveThreads() {
#if defined(__linux__)
    DIR *dir = opendir("/proc/self/task");
    if (!dir) return -1;
    long n = 0;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
#elif defined(_WIN32)
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    long n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snapshot);
    return n;
#else
    return -1;
#endif
}

// Open handles of this process (Windows), or -1.
long OpenHandles() {
#if defined(_WIN32)
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? static_cast<long>(count) : -1;
#else
    return -1;
#endif
}

// What one call answered: its status and the values it wrote.
struct Outcome {
    int Status = -1;
    std::vector<float> Values;
    bool operator==(const Outcome &o) const { return Status == o.Status && Values == o.Values; }
};

std::string Describe(const Outcome &o) {
    std::ostringstream out;
    out << "status " << o.Status;
    for (float v : o.Values) out << " " << v;
    return out.str();
}

struct Call {
    const char *Name;
    Outcome (*Run)(ProbeHandle);
};

// Every gated kind of call a host makes on a probe, each with what it writes.
const Call Calls[] = {
    {"ReadFieldSynchronous",
     [](ProbeHandle h) {
         float x = 0, y = 0, z = 0, c = 0;
         const int s = ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c);
         return Outcome{s, {x, y, z, c}};
     }},
    {"ReadBatterySynchronous",
     [](ProbeHandle h) {
         int battery = -1;
         const int s = ZEL_ReadBatterySynchronous(h, &battery);
         return Outcome{s, {static_cast<float>(battery)}};
     }},
    {"ReadTemperatureSynchronous",
     [](ProbeHandle h) {
         int temperature = -1;
         const int s = ZEL_ReadTemperatureSynchronous(h, &temperature);
         return Outcome{s, {static_cast<float>(temperature)}};
     }},
    {"SetRange",
     [](ProbeHandle h) {
         return Outcome{ZEL_SetRange(h, 0), {}};
     }},
    {"SetUnits",
     [](ProbeHandle h) {
         return Outcome{ZEL_SetUnits(h, 1), {}};
     }},
    {"QueryRange",
     [](ProbeHandle h) {
         int x = 0, y = 0, z = 0, a = 0;
         const int s = ZEL_QueryRange(h, &x, &y, &z, &a);
         return Outcome{s,
                        {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(a)}};
     }},
    // Starts a reading when the probe is idle; answers 0 either way.
    {"InitiateReadField",
     [](ProbeHandle h) {
         return Outcome{ZEL_InitiateReadField(h), {}};
     }},
};
constexpr int CallCount = sizeof Calls / sizeof Calls[0];

bool IdleWithin(ProbeHandle h, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (ZEL_IsOperationComplete(h) != 1) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(SharedProbeLine, ThreadsMixingGatedCallsRunOneExchangeAtATime) {
    const struct {
        const char *Model;
        const char *Label;
        int Threads;
    } cases[] = {{"7124HSE", "QV-71xx", 8}, {"laser", "Laser", 8}};
    // Calls that ran (not refused as busy), over all threads, per probe.
    constexpr int Runs = 40;

    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        EmuLine line(c.Model);
        ASSERT_TRUE(line.Ok()) << line.Problem();
        ASSERT_EQ(line.Command("set field 1.5 2.5 3.5").substr(0, 2), "OK");
        ProbeHandle h = nullptr;
        ASSERT_EQ(ZEL_CreateProbe("shared", &h, line.Connection().c_str(), c.Label), 0);

        // What each call answers on a quiet probe; the first field reading
        // also lets automatic ranging settle.
        Calls[0].Run(h);
        Outcome alone[CallCount];
        for (int i = 0; i < CallCount; ++i) {
            alone[i] = Calls[i].Run(h);
            ASSERT_TRUE(IdleWithin(h, std::chrono::seconds(20)));
        }
        ASSERT_EQ(alone[CallCount - 1].Status, 0);
        ASSERT_EQ(line.Command("overlaps", h), "OK overlaps 0");
        const long threadsBefore = LiveThreads();
        const long handlesBefore = OpenHandles();

        std::atomic<int> ran{0}, refused{0};
        std::mutex lock;
        std::vector<std::string> wrong;
        std::vector<std::thread> hosts;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (int t = 0; t < c.Threads; ++t) {
            hosts.emplace_back([&, t] {
                for (int k = t; ran.load() < Runs && std::chrono::steady_clock::now() < until; ++k) {
                    const int i = k % CallCount;
                    const Outcome o = Calls[i].Run(h);
                    if (i == CallCount - 1) {
                        if (o.Status == 0) continue;
                    } else if (o.Status == Busy) {
                        // As a host that polls a busy probe would.
                        ++refused;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        continue;
                    } else if (o == alone[i]) {
                        ++ran;
                        continue;
                    }
                    std::lock_guard<std::mutex> guard(lock);
                    wrong.push_back(std::string(Calls[i].Name) + ": " + Describe(o) + ", alone " + Describe(alone[i]));
                }
            });
        }
        for (std::thread &t : hosts) t.join();
        ASSERT_TRUE(IdleWithin(h, std::chrono::seconds(20)));

        EXPECT_GE(ran.load(), Runs);
        EXPECT_GT(refused.load(), 0);
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " calls answered wrongly, the first: " << wrong.front();
        // One exchange at a time: no command came while a reply was due.
        EXPECT_EQ(line.Command("overlaps", h), "OK overlaps 0");
        // Every worker has ended and every handle of one has been closed.
        if (threadsBefore >= 0) {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (LiveThreads() > threadsBefore && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(LiveThreads(), threadsBefore);
        }
        if (handlesBefore >= 0) {
            EXPECT_EQ(OpenHandles(), handlesBefore);
        }
        EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    }
}
