// The 71xx operations as the probe sees them: commands, time-outs, pauses
// and the statuses a reading reports.
#include <gtest/gtest.h>

#include <vector>

#include "TFamily7106.h"
#include "TFamily71xx.h"
#include "family71xx_fixture.h"

using namespace family71xx;

namespace {
using Strings = std::vector<std::string>;
constexpr uint8_t HSE = 7;
}  // namespace

TEST(Family71xxReadField, AutomaticReadingRestoresEachAxisRangeBeforeItsFrame) {
    OnLine<TFamily71xx> t;
    t.Model(HSE);
    t.P.CurrentRange[1] = 1;
    t.P.CurrentRange[2] = 2;
    t.P.CurrentRange[3] = 3;
    t.Reply(":A");
    t.Reply(":R1");
    t.Reply(Frame("0.500"));
    t.Reply(":A");
    t.Reply(":R2");
    t.Reply(Frame("2.000"));
    t.Reply(":A");
    t.Reply(":R3");
    t.Reply(Frame("6.000"));
    EXPECT_EQ(t.P.ReadField(), 0);
    EXPECT_EQ(t.Sent(), (Strings{"AEDD\r", "R1\r", "D2\r", "ADED\r", "R2\r", "D2\r", "ADDE\r", "R3\r", "D2\r"}));
    std::vector<int> timeouts;
    for (const auto &e : t.Line->Log) timeouts.push_back(e.TimeoutMs);
    EXPECT_EQ(timeouts, (std::vector<int>{200, 200, 250, 200, 200, 250, 200, 200, 250}));
    EXPECT_EQ(t.Pauses.Pauses, (std::vector<uint32_t>{50, 50, 50}));
    EXPECT_FLOAT_EQ(t.P.FieldX.load(), 0.5f);
    EXPECT_FLOAT_EQ(t.P.FieldY.load(), 2.0f);
    EXPECT_FLOAT_EQ(t.P.FieldZ.load(), 6.0f);
    EXPECT_FLOAT_EQ(t.P.FieldCombined.load(), 6.34428877f);
    // Range restores are logged bare, frames with CR LF; axis replies not at all.
    EXPECT_EQ(t.P.ResponseLog.Get(),
              ":R1" + Frame("0.500") + "\r\n:R2" + Frame("2.000") + "\r\n:R3" + Frame("6.000") + "\r\n");
}

TEST(Family71xxReadField, FixedRangeReadingSendsNoRangeCommands) {
    OnLine<TFamily71xx> t;
    t.Model(HSE);
    t.P.Range = 2;
    for (const char *v : {"3.000", "4.000", "12.00"}) {
        t.Reply(":A");
        t.Reply(Frame(v));
    }
    EXPECT_EQ(t.P.ReadField(), 0);
    EXPECT_EQ(t.Sent(), (Strings{"AEDD\r", "D2\r", "ADED\r", "D2\r", "ADDE\r", "D2\r"}));
    EXPECT_TRUE(t.Pauses.Pauses.empty());
    EXPECT_FLOAT_EQ(t.P.FieldCombined.load(), 13.0f);
}

namespace {

enum class Kind { Good, Low, Over, Warn, Fail, Missing, Short, Long, Echo };

// The frame of a kind as a probe whose data command begins with `echo` sends
// it; "" for a frame that never comes.
std::string FrameOf(Kind kind, char echo) {
    FrameParts p;
    p.Value = "5.000";
    switch (kind) {
        case Kind::Low:
            p.Value = "0.100";
            break;
        case Kind::Over:
            p.Value = "9.000";
            p.Over = 'O';
            break;
        case Kind::Warn:
            p.Battery = 'W';
            break;
        case Kind::Fail:
            p.Battery = 'F';
            break;
        case Kind::Missing:
            return "";
        case Kind::Short:
            return Frame(p, echo).substr(0, 17);
        case Kind::Long:
            return Frame(p, echo) + "E";
        case Kind::Echo:
            return Frame(p, echo == 'D' ? 'Q' : 'D');
        default:
            break;
    }
    return Frame(p, echo);
}

template <class Probe>
void CheckStatusesOfAReading(char echo) {
    struct Case {
        const char *Rule;
        Kind X, Y, Z;
        StatusCode Expected;
        int UnderBits;
    };
    using K = Kind;
    const std::vector<Case> cases = {
        {"all good", K::Good, K::Good, K::Good, 0, 0},
        {"only Z's battery flag survives: X warns", K::Warn, K::Good, K::Good, 0, 0},
        {"only Z's battery flag survives: Z fails", K::Good, K::Good, K::Fail, 29, 0},
        {"Z warns", K::Good, K::Good, K::Warn, 30, 0},
        {"no X frame", K::Missing, K::Good, K::Good, 9, 0},
        {"short X frame", K::Short, K::Good, K::Good, 5, 0},
        {"long X frame", K::Long, K::Good, K::Good, 5, 0},
        {"X frame with a wrong echo", K::Echo, K::Good, K::Good, 5, 0},
        {"no Y frame", K::Good, K::Missing, K::Good, 9, 0},
        {"short Y frame", K::Good, K::Short, K::Good, 5, 0},
        {"long Y frame", K::Good, K::Long, K::Good, 5, 0},
        {"Y frame with a wrong echo", K::Good, K::Echo, K::Good, 5, 0},
        {"no Z frame", K::Good, K::Good, K::Missing, 9, 0},
        {"short Z frame", K::Good, K::Good, K::Short, 5, 0},
        {"long Z frame", K::Good, K::Good, K::Long, 5, 0},
        {"Z frame with a wrong echo", K::Good, K::Good, K::Echo, 5, 0},
        {"the first lost frame is the one reported", K::Short, K::Missing, K::Good, 5, 0},
        {"a lost X frame outranks Z's battery failure", K::Missing, K::Good, K::Fail, 9, 0},
        {"a lost Y frame outranks Z's battery warning", K::Good, K::Long, K::Warn, 5, 0},
        {"Z's own failure is kept", K::Short, K::Good, K::Missing, 9, 0},
        {"over range outranks a lost frame", K::Over, K::Missing, K::Good, 26, 0},
        {"two axes under range give the normal status", K::Low, K::Low, K::Good, 0, 6},
        {"all three under range", K::Low, K::Low, K::Low, 27, 7},
        {"over range on X wins over everything", K::Over, K::Good, K::Fail, 26, 0},
        {"over range wins over under range", K::Over, K::Low, K::Low, 26, 3},
    };
    for (const Case &c : cases) {
        OnLine<Probe> t;
        t.Model(HSE);
        t.P.Range = 1;
        t.P.FieldCombined = 42.0f;
        for (const Kind kind : {c.X, c.Y, c.Z}) {
            t.Reply(":A");
            const std::string frame = FrameOf(kind, echo);
            frame.empty() ? t.Silence() : t.Reply(frame);
        }
        EXPECT_EQ(t.P.ReadField(), c.Expected) << echo << ": " << c.Rule;
        EXPECT_EQ(t.P.UnderRangeAxes.load(), c.UnderBits) << echo << ": " << c.Rule;
        EXPECT_EQ(t.Sent().size(), 6u) << echo << ": " << c.Rule;
        // Every axis is read all the same, and the combined field computed.
        EXPECT_NE(t.P.FieldCombined.load(), 42.0f) << echo << ": " << c.Rule;
    }
}

}  // namespace

TEST(Family71xxReadField, StatusOfAReading) {
    CheckStatusesOfAReading<TFamily71xx>('D');
    CheckStatusesOfAReading<TFamily7106>('Q');
}

TEST(Family71xxReadField, SilentAxisOrRangeCommandEndsTheReadingWith9) {
    struct Case {
        const char *Rule;
        uint8_t Mode;
        Strings Replies;
        std::size_t SentCount;
    };
    const std::vector<Case> cases = {
        {"no reply to the X axis command", 1, {}, 1},
        {"no reply to the Y axis command", 1, {":A", Frame("5.000")}, 3},
        {"no reply to the range restore", 0, {":A"}, 2},
    };
    for (const Case &c : cases) {
        OnLine<TFamily71xx> t;
        t.Model(HSE);
        t.P.Range = c.Mode;
        t.P.FieldCombined = 42.0f;
        for (const auto &r : c.Replies) t.Reply(r);
        EXPECT_EQ(t.P.ReadField(), 9) << c.Rule;
        EXPECT_EQ(t.Sent().size(), c.SentCount) << c.Rule;
        // The combined field is only computed after all three axes.
        EXPECT_FLOAT_EQ(t.P.FieldCombined.load(), 42.0f) << c.Rule;
        EXPECT_FLOAT_EQ(t.P.FieldZ.load(), 0.0f) << c.Rule;
    }
}

TEST(Family71xxReadField, StepUpOnOneAxisDoesNotForbidStepDownOnTheNext) {
    OnLine<TFamily71xx> t;
    t.Model(HSE);
    t.P.CurrentRange[3] = 3;
    t.Reply(":A");
    t.Reply(":R1");
    t.Reply(Frame("0.900", 'O'));
    t.Reply(":R2");
    t.Reply(Frame("0.900"));
    t.Reply(":A");
    t.Reply(":R1");
    t.Reply(Frame("0.500"));
    t.Reply(":A");
    t.Reply(":R3");
    t.Reply(Frame("1.000"));
    t.Reply(":R2");
    t.Reply(Frame("1.000"));
    EXPECT_EQ(t.P.ReadField(), 0);
    EXPECT_EQ(t.Sent(), (Strings{"AEDD\r", "R1\r", "D2\r", "R2\r", "D2\r", "ADED\r", "R1\r", "D2\r", "ADDE\r", "R3\r",
                                 "D2\r", "R2\r", "D2\r"}));
    int x, y, z;
    t.P.Gain(&x, &y, &z);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(z, 2);
}

TEST(Family71xxReadField, UnconnectedProbeReadsZerosWithoutTraffic) {
    TFamily71xx p(HSE);
    p.SetupModel();
    EXPECT_EQ(p.ReadField(), 0);
    EXPECT_FLOAT_EQ(p.FieldX.load(), 0.0f);
    EXPECT_FLOAT_EQ(p.FieldCombined.load(), 0.00001f);
}

TEST(Family71xxSettings, SetRangeAsTheHostCallsIt) {
    struct Case {
        int Range;
        uint8_t Mode;  // Range before: 0 automatic, else the fixed range
        Strings Replies;
        StatusCode Expected;
        Strings Sent;
        int AllRanges;  // CurrentRange 0 to 3 afterwards
        uint8_t ModeAfter;
    };
    const std::vector<Case> cases = {
        {0, 2, {}, 0, {}, 2, 0},
        {1, 0, {":R1"}, 0, {"R1\r"}, 1, 1},
        {3, 0, {":R3"}, 0, {"R3\r"}, 3, 3},
        {4, 2, {":R4"}, 0, {"R4\r"}, 4, 4},
        // A reply that confirms no range changes neither the ranges nor the mode.
        {3, 0, {"?"}, 5, {"R3\r"}, 2, 0},
        {3, 0, {":R?"}, 5, {"R3\r"}, 2, 0},
        {3, 0, {":R0"}, 5, {"R3\r"}, 2, 0},
        {3, 1, {":R7"}, 5, {"R3\r"}, 2, 1},
        {3, 0, {}, 9, {"R3\r"}, 2, 0},
        // A refused range keeps the mode the host had.
        {5, 0, {}, 11, {}, 2, 0},
        {-1, 0, {}, 11, {}, 2, 0},
        {256, 2, {}, 11, {}, 2, 2},
    };
    for (const Case &c : cases) {
        OnLine<TFamily71xx> t;
        t.Model(HSE);
        t.P.Range = c.Mode;
        for (auto &r : t.P.CurrentRange) r = 2;
        for (const auto &r : c.Replies) t.Reply(r);
        t.P.StartOperationWithValue(OpSetRange, c.Range);
        ASSERT_EQ(t.P.WaitForOperation(), 0) << c.Range;
        EXPECT_EQ(t.P.ProbeStatus(), c.Expected) << c.Range;
        EXPECT_EQ(t.Sent(), c.Sent) << c.Range;
        for (const auto &r : t.P.CurrentRange) EXPECT_EQ(r.load(), c.AllRanges) << c.Range;
        EXPECT_EQ(t.P.Range.load(), c.ModeAfter) << c.Range;
        EXPECT_TRUE(t.Pauses.Pauses.empty());
    }
}

TEST(Family71xxSettings, SetRangeZeroReturnsToAutomaticRanging) {
    OnLine<TFamily71xx> t;
    t.Model(HSE);
    t.Reply(":R3");
    EXPECT_EQ(t.P.SetRange(3), 0);
    int x, y, z, a;
    EXPECT_EQ(t.P.QueryRange(&x, &y, &z, &a), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(t.P.SetRange(0), 0);
    EXPECT_EQ(t.P.QueryRange(&x, &y, &z, &a), 0);
    EXPECT_EQ((std::vector<int>{x, y, z, a}), (std::vector<int>{3, 3, 3, 1}));
}

TEST(Family71xxSettings, UnitsAndZero) {
    struct Case {
        const char *Name;
        int Units;  // 0 for ZeroProbe
        bool Answered;
        StatusCode Expected;
        Strings Sent;
    };
    const std::vector<Case> cases = {
        {"units 1", 1, true, 0, {"U1\r"}},       {"units 3", 3, true, 0, {"U3\r"}},
        {"units silent", 2, false, 9, {"U2\r"}}, {"zero", 0, true, 0, {"Z\r"}},
        {"zero silent", 0, false, 9, {"Z\r"}},
    };
    for (const Case &c : cases) {
        OnLine<TFamily71xx> t;
        t.Model(HSE);
        t.P.UnitsText = "V/m";
        if (c.Answered) t.Reply(":U");
        const StatusCode s = c.Units ? t.P.SetUnits(c.Units) : t.P.ZeroProbe();
        EXPECT_EQ(s, c.Expected) << c.Name;
        EXPECT_EQ(t.Sent(), c.Sent) << c.Name;
        EXPECT_EQ(t.Pauses.Pauses, std::vector<uint32_t>{100}) << c.Name;
        ASSERT_EQ(t.Line->Log.size(), 1u);
        EXPECT_EQ(t.Line->Log[0].TimeoutMs, 200) << c.Name;
        EXPECT_EQ(t.P.UnitsCode.load(), c.Units && c.Answered ? c.Units : 0) << c.Name;
        // The units text follows the next frame, not the command.
        EXPECT_EQ(t.P.UnitsText.Get(), "V/m") << c.Name;
    }
}

TEST(Family71xxSettings, UnitsOutsideOneToThreeAreRefusedWithoutTraffic) {
    for (int units : {0, 4, -2}) {
        OnLine<TFamily71xx> t;
        EXPECT_EQ(t.P.SetUnits(units), 11);
        EXPECT_TRUE(t.Sent().empty());
    }
}

TEST(Family71xxSettings, BatteryAndTemperature) {
    OnLine<TFamily71xx> t;
    t.Reply(":B3.950");
    EXPECT_EQ(t.P.ReadBattery(), 0);
    EXPECT_EQ(t.P.Battery.load(), 75);
    t.Reply(":TC 023");
    EXPECT_EQ(t.P.ReadTemperature(), 0);
    EXPECT_EQ(t.P.Temperature.load(), 23);
    EXPECT_EQ(t.Sent(), (Strings{"B\r", "TC\r"}));
    EXPECT_EQ(t.Line->Log[0].TimeoutMs, 250);
    EXPECT_EQ(t.Line->Log[1].TimeoutMs, 250);
}

TEST(Family71xxSettings, ConverterCountsAndRangesAreReportedFromTheLastReading) {
    OnLine<TFamily71xx> t;
    t.Model(HSE);
    t.P.Range = 1;
    for (const char *count : {"011", "022", "033"}) {
        FrameParts p;
        p.Count = count;
        t.Reply(":A");
        t.Reply(Frame(p));
    }
    t.P.ReadField();
    int x, y, z;
    t.P.AnalogConverter(&x, &y, &z);
    EXPECT_EQ((std::vector<int>{x, y, z}), (std::vector<int>{11, 22, 33}));
    int a = -1;
    t.P.QueryRange(&x, &y, &z, &a);
    EXPECT_EQ((std::vector<int>{x, y, z, a}), (std::vector<int>{1, 1, 1, 0}));
}

TEST(Family71xxInitialize, KnownVariantSendsNothing) {
    OnLine<TFamily71xx> t(HSE);
    EXPECT_EQ(t.P.Initialize(), 0);
    EXPECT_TRUE(t.Sent().empty());
    EXPECT_EQ(t.P.Model.Get(), "QV-7124 HSE");
}

namespace {
// Survey replies of a three-axis probe: a tag for each "D2" by index, range
// replies for the "R" commands, ":A"/":U" for the rest.
void QueueSurvey(OnLine<TFamily71xx> &t, const std::vector<std::pair<int, const char *>> &tags) {
    for (int i = 0; i < TSerialProbe::SurveyLength; ++i) {
        const std::string command = TSerialProbe::SurveyCommands[i];
        if (i < 2) {
            t.Silence();
        } else if (command == "D2\r") {
            std::string tag = " V ";
            for (const auto &entry : tags)
                if (entry.first == i) tag = entry.second;
            t.Reply(Frame("1.000", ' ', tag));
        } else {
            t.Reply(":" + command.substr(0, command.size() - 1));
        }
    }
}
}  // namespace

TEST(Family71xxInitialize, UnknownVariantRunsTheSurveyAndTakesTheModelRow) {
    OnLine<TFamily71xx> t;
    QueueSurvey(t, {{12, " V2"}, {14, " V2"}, {17, " W2"}});
    EXPECT_EQ(t.P.Initialize(), 0);
    EXPECT_EQ(t.Sent().size(), 23u);
    EXPECT_EQ(t.P.ModelVariant, HSE);
    EXPECT_EQ(t.P.Model.Get(), "QV-7124 HSE");
    EXPECT_FLOAT_EQ(t.P.UpperLimit[2][4], 1000.0f);
}

TEST(Family71xxInitialize, SurveyThatNamesNoModelStillSucceeds) {
    OnLine<TFamily71xx> t;
    QueueSurvey(t, {});
    EXPECT_EQ(t.P.Initialize(), 0);
    EXPECT_EQ(t.P.ModelVariant, 0);
    EXPECT_EQ(t.P.Model.Get(), "");
}

TEST(Family71xxInitialize, SurveyWithoutRepliesFails) {
    OnLine<TFamily71xx> t;
    EXPECT_EQ(t.P.Initialize(), 9);
    EXPECT_EQ(t.P.Model.Get(), "Not Determined");
}

TEST(Family71xxClass, AxisOperationsKeepTheirDefaults) {
    TFamily71xx p(HSE);
    int mask = 0;
    EXPECT_EQ(p.AxisEnable(3), 28);
    EXPECT_EQ(p.AxisEnableStatus(&mask), 28);
    EXPECT_EQ(mask, 7);
}

TEST(Family71xxSettings, BatteryPercentTruncatesTheExactQuotient) {
    struct Case {
        const char *Reply;
        int Percent;
    };
    const std::vector<Case> cases = {
        {":B3.950", 75}, {":B3.800", 49}, {":B4.100", 99}, {":B4.300", 100}, {":B3.200", 0}, {":B3.500", 0},
    };
    for (const Case &c : cases) {
        OnLine<TFamily71xx> t;
        t.Reply(c.Reply);
        EXPECT_EQ(t.P.ReadBattery(), 0) << c.Reply;
        EXPECT_EQ(t.P.Battery.load(), c.Percent) << c.Reply;
    }
}
