// The laser-powered family: status query conversions, battery, the long
// first contact, the end command, and the variants' differences.
#include <gtest/gtest.h>

#include <cmath>

#include "TFamilyLaserD.h"
#include "TFamilyLaserHS.h"
#include "TFamilyLaserTest.h"
#include "scommand_fixture.h"

using namespace scommand;

namespace {

// The 36-character reply to "s\r".
std::string StatusReply(int supply, int probeTemperature, int laserTemperature, int current) {
    return ":s" + std::string(12, '0') + Hex(supply, 4) + Hex(probeTemperature, 4) + std::string(6, '0') +
           Hex(laserTemperature, 4) + Hex(current, 4);
}

}  // namespace

TEST(LaserStatus, CountsConvertToCurrentSupplyAndTemperatures) {
    const struct {
        int Ns, Nt, Nl, Nc;
        float Current, Supply, LaserTemperature;
        int Temperature;
    } cases[] = {
        {0x0200, 6000, 0x0190, 0x0000, 5.0f, 2.8906015f, 25.0f, 30},
        {0x0000, 5999, 0x0000, 0x0FFF, 0.0f, 0.0f, 0.0f, 29},
        {0x0400, 0, 0x0010, 0x07FF, 2.5006105f, 5.7812030f, 1.0f, 0},
        {0xFFFF, 199, 0xFFFF, 0xFFFF, -75.018315f, 369.99135f, 4095.9375f, 0},
    };
    for (const auto &c : cases) {
        OnLine<TFamilyLaserTest> probe;
        probe.Reply(StatusReply(c.Ns, c.Nt, c.Nl, c.Nc));
        EXPECT_EQ(probe.P->ReadTemperature(), 0);
        EXPECT_EQ(probe.Sent(), std::vector<std::string>{"s\r"});
        EXPECT_EQ(probe.Timeouts(), std::vector<int>{250});
        float current = -1, laser = -1, supply = -1;
        EXPECT_EQ(probe.P->LaserCurrent(&current), 0);
        EXPECT_EQ(probe.P->LaserTemperature(&laser), 0);
        EXPECT_EQ(probe.P->SupplyVoltage(&supply), 0);
        EXPECT_FLOAT_EQ(current, c.Current) << c.Nc;
        EXPECT_FLOAT_EQ(supply, c.Supply) << c.Ns;
        EXPECT_FLOAT_EQ(laser, c.LaserTemperature) << c.Nl;
        EXPECT_EQ(probe.P->Temperature.load(), c.Temperature) << c.Nt;
    }
}

TEST(LaserStatus, FailedQueryKeepsValuesButBatteryIsAlwaysFull) {
    const struct {
        bool Silent;
        std::string Reply;
        StatusCode Status;
    } cases[] = {
        {true, "", 9},
        {false, StatusReply(1, 1, 1, 1).substr(1), 5},
        {false, ":S" + StatusReply(1, 1, 1, 1).substr(2), 5},
        {false, StatusReply(0x0200, 6000, 0x0190, 0), 0},
    };
    for (const auto &c : cases) {
        OnLine<TFamilyLaserTest> probe;
        probe.P->LaserCurrentValue = 9.0f;
        probe.P->Temperature = -3;
        probe.P->Battery = 7;
        c.Silent ? probe.Silence() : probe.Reply(c.Reply);
        EXPECT_EQ(probe.P->ReadBattery(), c.Status);
        EXPECT_EQ(probe.P->Battery.load(), 100);
        EXPECT_EQ(probe.P->LaserCurrentValue.load(), c.Status ? 9.0f : 5.0f);
        EXPECT_EQ(probe.P->Temperature.load(), c.Status ? -3 : 30);
    }
}

TEST(LaserInitialize, LongFirstContactThenCoefficientsUnlessCalibrated) {
    const std::string coefficients = CoefficientText(3, Identity, ":M");
    const std::string status = StatusReply(0x0200, 6000, 0x0190, 0);
    const struct {
        const char *Name;
        int Kind;  // 0 test, 1 D, 2 HS
        std::vector<std::string> Replies;
        StatusCode Status;
        std::vector<std::string> Sent;
        std::vector<int> Timeouts;
    } cases[] = {
        {"calibration class",
         0,
         {Identity33("L100"), coefficients, status},
         0,
         {"I\r", "M\r", "s\r"},
         {32000, 5500, 250}},
        {"high speed", 2, {Identity33("L100"), coefficients, status}, 0, {"I\r", "M\r", "s\r"}, {32000, 5500, 250}},
        {"calibrated readings send no M", 1, {Identity33("L100"), status}, 0, {"I\r", "s\r"}, {32000, 250}},
        {"no identity", 0, {""}, 9, {"I\r"}, {32000}},
        {"no identity, calibrated", 1, {""}, 9, {"I\r"}, {32000}},
        {"coefficients fail", 2, {Identity33("L100"), ""}, 9, {"I\r", "M\r"}, {32000, 5500}},
        {"status fails", 0, {Identity33("L100"), coefficients, ""}, 9, {"I\r", "M\r", "s\r"}, {32000, 5500, 250}},
    };
    for (const auto &c : cases) {
        const auto run = [&c](auto &probe) {
            for (const auto &r : c.Replies) r.empty() ? probe.Silence() : probe.Reply(r);
            EXPECT_EQ(probe.P->Initialize(), c.Status) << c.Name;
            EXPECT_EQ(probe.Sent(), c.Sent) << c.Name;
            EXPECT_EQ(probe.Timeouts(), c.Timeouts) << c.Name;
            if (c.Status == 0) {
                EXPECT_EQ(probe.P->Battery.load(), 100) << c.Name;
            }
        };
        if (c.Kind == 0) {
            OnLine<TFamilyLaserTest> p;
            run(p);
        } else if (c.Kind == 1) {
            OnLine<TFamilyLaserD> p;
            run(p);
        } else {
            OnLine<TFamilyLaserHS> p;
            run(p);
        }
    }
}

TEST(LaserEnd, EveryClassSendsOnceWhenRemoved) {
    const auto removed = [](auto &probe) {
        probe.Reply(":o1");
        probe.Remove();
        EXPECT_EQ(probe.Witness, std::vector<std::string>{"o\r"});
    };
    OnLine<TFamilyLaserTest> t;
    OnLine<TFamilyLaserD> d;
    OnLine<TFamilyLaserHS> hs;
    removed(t);
    removed(d);
    removed(hs);
    // Unanswered, it is still sent once and the removal goes on.
    OnLine<TFamilyLaserHS> silent;
    silent.Remove();
    EXPECT_EQ(silent.Witness, std::vector<std::string>{"o\r"});
}

TEST(LaserEnd, EndCommandWaitsForTheRunningOperation) {
    // The probe is busy until the operation's worker marks it idle; the end
    // command may only follow that.
    OnLine<TFamilyLaserTest> probe;
    probe.P->Idle.store(0);
    struct Release {
        TProbeBase *Probe;
        int Polls = 0;
        static void Poll(void *self, uint32_t) {
            auto *r = static_cast<Release *>(self);
            if (++r->Polls == 3) r->Probe->Idle.store(1);
        }
    } release{probe.P.get()};
    probe.P->SetSleeper(&Release::Poll, &release);
    probe.Remove();
    EXPECT_EQ(release.Polls, 3);
    EXPECT_EQ(probe.Witness, std::vector<std::string>{"o\r"});
}

TEST(LaserVariants, RangeAndPeakedAxisFollowTheReadingKind) {
    OnLine<TFamilyLaserTest> t;
    t.Reply(":G");
    EXPECT_EQ(t.P->SetRange(4), 0);
    EXPECT_EQ(t.Sent().front(), "GFFFFFF\r");
    OnLine<TFamilyLaserD> d;
    OnLine<TFamilyLaserHS> hs;
    EXPECT_EQ(d.P->SetRange(4), 21);
    EXPECT_EQ(hs.P->SetRange(4), 21);
    EXPECT_TRUE(d.Sent().empty());
    EXPECT_TRUE(hs.Sent().empty());

    d.Reply(":D000010000200009x");
    ASSERT_EQ(d.P->ReadField(), 0);
    EXPECT_EQ(d.Sent().back(), "D3\r");
    int axis = 0;
    d.P->FindPeakedAxis(&axis);
    EXPECT_EQ(axis, 3);

    std::string text = CoefficientText(3, Identity);
    hs.P->UseFileCoefficients(&text[0], static_cast<int>(text.size()));
    hs.Silence();
    hs.Reply(Frame12(9, 1, 1, 0x00, 0x10, 0x00));
    EXPECT_EQ(hs.P->ReadField(), 0);  // one retry, as in the 8310 family
    EXPECT_EQ(hs.Sent(), (std::vector<std::string>{"S\r", "S\r"}));
    hs.P->FindPeakedAxis(&axis);
    EXPECT_EQ(axis, 2);
}
