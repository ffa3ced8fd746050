// Several probes on several lines read from host threads at once, through the
// exports, under both port lock scopes: each probe's readings are those it
// gives alone, and in per-port scope a silent line holds up only its probe.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EmuLine.h"
#include "ZELProbe.h"

namespace {

struct Reading {
    int Status = -1;
    float X = 0, Y = 0, Z = 0, Combined = 0;
    bool operator==(const Reading &o) const {
        return Status == o.Status && X == o.X && Y == o.Y && Z == o.Z && Combined == o.Combined;
    }
};

Reading Read(ProbeHandle h) {
    Reading r;
    r.Status = ZEL_ReadFieldSynchronous(h, &r.X, &r.Y, &r.Z, &r.Combined);
    return r;
}

std::ostream &operator<<(std::ostream &out, const Reading &r) {
    return out << "status " << r.Status << " (" << r.X << ", " << r.Y << ", " << r.Z << ") " << r.Combined;
}

// Two families at two line speeds, each line with a field of its own so that
// a reply reaching the wrong probe shows.
struct Bench {
    struct LineModel {
        const char *Model;
        const char *Label;
    };
    static constexpr LineModel Models[] = {{"7124HSE", "QV-71xx"}, {"laser", "Laser"}, {"7124HSE", "QV-71xx"}, {"laser", "Laser"}};
    static constexpr std::size_t Count = sizeof Models / sizeof Models[0];

    std::vector<std::unique_ptr<EmuLine>> Lines;
    std::vector<ProbeHandle> Probes;
    std::vector<Reading> Alone;

    // Lines set up, probes created and each read alone; false (with a
    // failure recorded) when any step fails.
    bool Start() {
        for (std::size_t i = 0; i < Count; ++i) {
            Lines.push_back(std::make_unique<EmuLine>(Models[i].Model));
            EmuLine &line = *Lines.back();
            if (!line.Ok()) {
                ADD_FAILURE() << line.Problem();
                return false;
            }
            const int f = static_cast<int>(i) + 1;
            const std::string field = "set field " + std::to_string(f) + " " + std::to_string(2 * f) + " " +
                                      std::to_string(3 * f);
            if (line.Command(field).compare(0, 2, "OK") != 0 || line.Command("set pattern fixed").compare(0, 2, "OK")) {
                ADD_FAILURE() << "line " << i << " refused its field";
                return false;
            }
            ProbeHandle h = nullptr;
            const int s = ZEL_CreateProbe(("probe " + std::to_string(i)).c_str(), &h, line.Connection().c_str(),
                                          Models[i].Label);
            if (h) Probes.push_back(h);
            if (s != 0) {
                ADD_FAILURE() << "creating probe " << i << ": status " << s;
                return false;
            }
        }
        // The second reading alone: the first may still be finding its range.
        for (ProbeHandle h : Probes) {
            Read(h);
            Alone.push_back(Read(h));
            EXPECT_EQ(Alone.back().Status, 0);
        }
        return true;
    }

    ~Bench() {
        for (ProbeHandle h : Probes) ZEL_RemoveProbe(h);
    }

    // readings per probe from a thread each, probes in skip left alone.
    std::vector<std::vector<Reading>> InParallel(int readings, std::size_t skip = Count) {
        std::vector<std::vector<Reading>> got(Probes.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < Probes.size(); ++i) {
            if (i == skip) continue;
            threads.emplace_back([&, i] {
                for (int k = 0; k < readings; ++k) got[i].push_back(Read(Probes[i]));
            });
        }
        for (std::thread &t : threads) t.join();
        return got;
    }
};

class PortLockScopes : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_EQ(ZELX_SetPortLockScope(GetParam()), 0); }
    void TearDown() override { EXPECT_EQ(ZELX_SetPortLockScope(0), 0); }
};

TEST_P(PortLockScopes, ParallelReadingsAreTheValuesEachProbeGivesAlone) {
    Bench bench;
    ASSERT_TRUE(bench.Start());
    const auto got = bench.InParallel(4);
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), 4u);
        for (const Reading &r : got[i]) EXPECT_EQ(r, bench.Alone[i]) << "probe " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BothScopes, PortLockScopes, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("Process") : std::string("Port");
                         });

// A line that goes silent, and one whose device drops away.
class PerPortScope : public ::testing::TestWithParam<const char *> {};

TEST_P(PerPortScope, FaultyLineLeavesTheOtherProbesReadingTheirOwnValues) {
    ASSERT_EQ(ZELX_SetPortLockScope(1), 0);
    {
        Bench bench;
        ASSERT_TRUE(bench.Start());
        ProbeHandle silent = bench.Probes[0];
        ASSERT_EQ(bench.Lines[0]->Command(GetParam(), silent).compare(0, 2, "OK"), 0);
        ASSERT_EQ(ZEL_InitiateReadField(silent), 0);
        const auto got = bench.InParallel(3, 0);
        for (std::size_t i = 1; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), 3u);
            for (const Reading &r : got[i]) EXPECT_EQ(r, bench.Alone[i]) << "probe " << i;
        }
        for (int polls = 0; polls < 60000 && ZEL_IsOperationComplete(silent) != 1; ++polls) {
            float c = 0;
            ZEL_CombinedField(silent, &c);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(ZEL_IsOperationComplete(silent), 1);
        EXPECT_NE(ZEL_ProbeStatus(silent), 0);
    }
    EXPECT_EQ(ZELX_SetPortLockScope(0), 0);
}

INSTANTIATE_TEST_SUITE_P(SilentOrDropped, PerPortScope, ::testing::Values("fault noreply always", "fault vanish 1"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "Silent" : "Dropped");
                         });

TEST(PortLockScopeExport, UnknownScopeIs11AndNoChangeWhileAProbeExists) {
    int scope = -1;
    EXPECT_EQ(ZELX_GetPortLockScope(nullptr), 11);
    ASSERT_EQ(ZELX_GetPortLockScope(&scope), 0);
    EXPECT_EQ(scope, 0);
    EXPECT_EQ(ZELX_SetPortLockScope(2), 11);
    EXPECT_EQ(ZELX_SetPortLockScope(-1), 11);
    ASSERT_EQ(ZELX_SetPortLockScope(1), 0);
    ProbeHandle h = nullptr;
    // A simulated probe has no port and still holds the scope.
    ASSERT_EQ(ZEL_CreateProbe("scope", &h, "SIMULATED", "Virtual"), 0);
    EXPECT_EQ(ZELX_SetPortLockScope(0), 7);
    EXPECT_EQ(ZELX_SetPortLockScope(1), 7);
    EXPECT_EQ(ZELX_SetPortLockScope(3), 11);
    ASSERT_EQ(ZELX_GetPortLockScope(&scope), 0);
    EXPECT_EQ(scope, 1);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    EXPECT_EQ(ZELX_SetPortLockScope(0), 0);
    ASSERT_EQ(ZELX_GetPortLockScope(&scope), 0);
    EXPECT_EQ(scope, 0);
}

}  // namespace
