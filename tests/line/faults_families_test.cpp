// Line faults against an emulated probe of every family, through the exports:
// each faulted reading ends within its time-outs with the status the fault
// calls for, the probe reads soundly once the line is sound again, and
// removal works. Also: the device vanishing during a reading, and removing a
// probe while its reading runs.
#include <gtest/gtest.h>

#if ZEL_EMULATOR_IN_PROCESS

#include <chrono>
#include <string>
#include <thread>

#include "EmuLine.h"
#include "ZELProbe.h"

namespace {

struct Family {
    const char *Label;
    const char *Model;
    // The reading's status for a reply that arrives whole but spoiled (cut,
    // lengthened, wrong echo). The QL2400 checks only its marker and reads
    // whatever follows it.
    int Spoiled;
    // The same for noise: the QL2400's marker is gone too.
    int Garbled;
};

const Family Families[] = {
    {"QV-71xx", "7124HSE", 5, 5},       {"QV-1960", "1960", 5, 5},
    {"QV-1975", "1975", 5, 5},          {"QV-71xx MS", "7140", 5, 5},
    {"QV-7106", "7106", 5, 5},          {"QV-5800 ZEL-CAL", "5800CAL", 5, 5},
    {"QV-5800C", "5800C", 5, 5},        {"QV-5800D", "5800D", 5, 5},
    {"QV-8310", "8310", 5, 5},          {"QV-8310 ZEL-CAL", "8310CAL", 5, 5},
    {"QV-8310 MS", "8310MS", 5, 5},     {"QV-8310 HS", "8310HS", 5, 5},
    {"Laser", "laser", 5, 5},           {"Laser ZEL-CAL", "laserCAL", 5, 5},
    {"Laser HS", "laserHS", 5, 5},      {"QL2400", "QL2400", 0, 5},
};

// Longer than any reading's reply time-out (300 ms at most), so a late or
// stalled reply always misses it, and shorter than the 1000 ms a line read
// of the host waits, so draining the line sees every late line.
constexpr int LateMs = 700;

// The bound within which any single faulted operation must end: every
// reading is a handful of exchanges of at most a few hundred milliseconds.
constexpr auto OperationBound = std::chrono::seconds(20);

// Starts a reading and waits, with a generous bound, for its end.
bool ReadWithin(ProbeHandle h, int &status) {
    if (ZEL_InitiateReadField(h) != 0) return false;
    const auto until = std::chrono::steady_clock::now() + OperationBound;
    while (ZEL_IsOperationComplete(h) != 1) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    status = ZEL_ProbeStatus(h);
    return true;
}

// Reads and drops lines until the line stays quiet for one host read (1 s):
// late replies and the rest of stalled ones are gone then, and the next
// exchange sees only its own reply.
void Drain(ProbeHandle h) {
    char buffer[1024];
    for (int i = 0; i < 100 && ZEL_ReadString(h, buffer, sizeof buffer) == 0; ++i) {
    }
}

std::string Ok(const std::string &answer) { return answer.substr(0, 2); }

}  // namespace

TEST(FaultsOnTheLine, EveryFamilyEndsFaultedReadingsWithTheirStatusAndRecovers) {
    const struct {
        const char *Fault;
        int Ms;
        bool Spoils;  // whole reply arrives, spoiled; else nothing in time
    } faults[] = {
        {"noreply", 0, false}, {"short", 0, true},       {"long", 0, true},      {"echo", 0, true},
        {"garbage", 0, true},  {"stall", LateMs, false}, {"late", LateMs, false},
    };
    for (const Family &f : Families) {
        EmuLine line(f.Model);
        ASSERT_TRUE(line.Ok()) << line.Problem();
        ProbeHandle h = nullptr;
        ASSERT_EQ(ZEL_CreateProbe(f.Model, &h, line.Connection().c_str(), f.Label), 0) << f.Label;
        int status = -1;
        ASSERT_TRUE(ReadWithin(h, status)) << f.Label;
        ASSERT_EQ(status, 0) << f.Label << ": the sound reading before the faults";
        for (const auto &fault : faults) {
            const std::string what = std::string(f.Label) + " / " + fault.Fault;
            const std::string pause = fault.Ms ? " " + std::to_string(fault.Ms) : std::string();
            ASSERT_EQ(Ok(line.Command(std::string("fault ") + fault.Fault + " always" + pause)), "OK") << what;
            ASSERT_TRUE(ReadWithin(h, status)) << what << ": the reading did not end";
            const int spoiled = std::string(fault.Fault) == "garbage" ? f.Garbled : f.Spoiled;
            EXPECT_EQ(status, fault.Spoils ? spoiled : 9) << what;
            ASSERT_EQ(Ok(line.Command("fault clear")), "OK") << what;
            if (!fault.Spoils) Drain(h);
            ASSERT_TRUE(ReadWithin(h, status)) << what;
            EXPECT_EQ(status, 0) << what << ": the reading after the fault";
        }
        EXPECT_EQ(ZEL_RemoveProbe(h), 0) << f.Label;
        int battery = 0;
        EXPECT_NE(ZEL_Battery(h, &battery), 0) << f.Label << ": a removed probe is gone";
    }
}

TEST(FaultsOnTheLine, DeviceVanishingDuringAReadingEndsItAndRemovalWorks) {
    for (const Family &f : Families) {
        EmuLine line(f.Model);
        ASSERT_TRUE(line.Ok()) << line.Problem();
        ProbeHandle h = nullptr;
        ASSERT_EQ(ZEL_CreateProbe(f.Model, &h, line.Connection().c_str(), f.Label), 0) << f.Label;
        ASSERT_EQ(Ok(line.Command("fault vanish 1")), "OK") << f.Label;
        int status = -1;
        ASSERT_TRUE(ReadWithin(h, status)) << f.Label << ": the reading did not end";
        EXPECT_NE(status, 0) << f.Label;
        // The port is gone for good; every further reading ends in time too.
        ASSERT_TRUE(ReadWithin(h, status)) << f.Label;
        EXPECT_NE(status, 0) << f.Label;
        EXPECT_EQ(ZEL_RemoveProbe(h), 0) << f.Label;
        // The device is back on a fresh terminal: a new probe reads soundly.
        ASSERT_EQ(ZEL_CreateProbe(f.Model, &h, line.Connection().c_str(), f.Label), 0) << f.Label;
        ASSERT_TRUE(ReadWithin(h, status)) << f.Label;
        EXPECT_EQ(status, 0) << f.Label;
        EXPECT_EQ(ZEL_RemoveProbe(h), 0) << f.Label;
    }
}

TEST(FaultsOnTheLine, RemovingAProbeWhileItsReadingRunsWaitsForIt) {
    for (const Family &f : Families) {
        EmuLine line(f.Model);
        ASSERT_TRUE(line.Ok()) << line.Problem();
        ProbeHandle h = nullptr;
        ASSERT_EQ(ZEL_CreateProbe(f.Model, &h, line.Connection().c_str(), f.Label), 0) << f.Label;
        // Slow replies keep the reading running while the host removes it.
        ASSERT_EQ(Ok(line.Command("fault late always " + std::to_string(LateMs))), "OK") << f.Label;
        ASSERT_EQ(ZEL_InitiateReadField(h), 0) << f.Label;
        EXPECT_EQ(ZEL_RemoveProbe(h), 0) << f.Label;
        EXPECT_EQ(ZEL_RemoveProbe(h), 8) << f.Label << ": removed once";
        EXPECT_EQ(ZEL_FindProbeHandleGivenName(f.Model), nullptr) << f.Label;
        ASSERT_EQ(Ok(line.Command("fault clear")), "OK") << f.Label;
    }
}

#endif
