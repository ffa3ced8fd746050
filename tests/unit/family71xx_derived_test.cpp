// The single-reading class, the 1975 and 1960 with their long frame, and the
// 7106 with its own data command.
#include <gtest/gtest.h>

#include <vector>

#include "TFamily1960.h"
#include "TFamily1975.h"
#include "TFamily7106.h"
#include "TFamilySingle.h"
#include "family71xx_fixture.h"

using namespace family71xx;

namespace {
using Strings = std::vector<std::string>;
}

TEST(FamilySingle, ConstructorIgnoresTheVariantSoTheSurveyNamesTheModel) {
    EXPECT_EQ(TFamilySingle(14).ModelVariant, 0);
    EXPECT_EQ(TFamily1975(2).ModelVariant, 0);
    EXPECT_EQ(TFamily1960(1).ModelVariant, 0);
}

TEST(FamilySingle, OneReadingWithTheEnabledAxes) {
    struct Case {
        int Mask;
        float X, Y, Z;
        int CountY;
    };
    const std::vector<Case> cases = {{7, 0, 0, 0, 0}, {2, 0, 4.5f, 0, 45}, {4, 4.5f, 0, 0, 0}};
    for (const Case &c : cases) {
        OnLine<TFamilySingle> t;
        t.Model(7);
        t.P.AxisMask = c.Mask;
        FrameParts p;
        p.Value = "4.500";
        p.Tag = " V ";
        p.Count = "045";
        t.Reply(Frame(p));
        EXPECT_EQ(t.P.ReadField(), 0) << c.Mask;
        EXPECT_EQ(t.Sent(), Strings{"D2\r"}) << c.Mask;
        EXPECT_FLOAT_EQ(t.P.FieldCombined.load(), 4.5f) << c.Mask;
        EXPECT_FLOAT_EQ(t.P.FieldX.load(), c.X) << c.Mask;
        EXPECT_FLOAT_EQ(t.P.FieldY.load(), c.Y) << c.Mask;
        EXPECT_FLOAT_EQ(t.P.FieldZ.load(), c.Z) << c.Mask;
        EXPECT_EQ(t.P.ConverterY.load(), c.CountY) << c.Mask;
    }
}

TEST(FamilySingle, ReadingStatuses) {
    struct Case {
        const char *Rule;
        uint8_t Mode;
        Strings Replies;
        StatusCode Expected;
        Strings Sent;
    };
    const std::vector<Case> cases = {
        {"over range steps up without a pause before the reply",
         0,
         {Frame("9.000", 'O'), ":R2", Frame("9.000")},
         0,
         {"D2\r", "R2\r", "D2\r"}},
        {"over range in a fixed range", 1, {Frame("9.000", 'O')}, 26, {"D2\r"}},
        {"under range is all axes", 1, {Frame("0.100")}, 27, {"D2\r"}},
        {"no frame", 0, {}, 9, {"D2\r"}},
    };
    for (const Case &c : cases) {
        OnLine<TFamilySingle> t;
        t.Model(7);
        t.P.Range = c.Mode;
        for (const auto &r : c.Replies) t.Reply(r);
        EXPECT_EQ(t.P.ReadField(), c.Expected) << c.Rule;
        EXPECT_EQ(t.Sent(), c.Sent) << c.Rule;
    }
    OnLine<TFamilySingle> t;
    t.Model(7);
    t.Reply(Frame("9.000", 'O'));
    t.Reply(":R2");
    t.Reply(Frame("9.000"));
    t.P.ReadField();
    EXPECT_EQ(t.P.CurrentRange[0].load(), 2);
    EXPECT_EQ(t.Pauses.Pauses, std::vector<uint32_t>{50});
}

TEST(FamilySingle, UnconnectedReadingIs4) {
    TFamilySingle p;
    EXPECT_EQ(p.ReadField(), 4);
    TFamily1975 q;
    EXPECT_EQ(q.ReadField(), 4);
}

TEST(FamilySingle, AxisEnable) {
    struct Case {
        int Mask;
        std::string Command;
        std::string Reply;  // "" for none
        StatusCode Expected;
        int MaskAfter;
    };
    const std::vector<Case> cases = {
        {0, "ADDD\r", ":A", 0, 0}, {7, "AEEE\r", ":A", 0, 7}, {5, "AEDE\r", ":A", 0, 5},  {6, "AEED\r", ":A", 0, 6},
        {6, "AEED\r", ":B", 9, 3}, {6, "AEED\r", "", 9, 3},   {1, "ADDE\r", ":AX", 9, 3},
    };
    for (const Case &c : cases) {
        OnLine<TFamilySingle> t;
        t.P.AxisMask = 3;
        if (c.Reply.empty())
            t.Silence();
        else
            t.Reply(c.Reply);
        EXPECT_EQ(t.P.AxisEnable(c.Mask), c.Expected) << c.Command;
        EXPECT_EQ(t.Sent(), Strings{c.Command});
        EXPECT_EQ(t.Line->Log[0].TimeoutMs, 220);
        int mask = -1;
        EXPECT_EQ(t.P.AxisEnableStatus(&mask), 0);
        EXPECT_EQ(mask, c.MaskAfter) << c.Command;
    }
}

TEST(FamilySingle, SingleAxisModelRefusesAxisOperationsWithoutTraffic) {
    OnLine<TFamily1975> t;
    t.P.SingleAxis = 1;
    int mask = -1, axis = -1;
    EXPECT_EQ(t.P.AxisEnable(2), 28);
    EXPECT_EQ(t.P.AxisEnableStatus(&mask), 28);
    EXPECT_EQ(mask, 7);
    EXPECT_EQ(t.P.FindPeakedAxis(&axis), 28);
    EXPECT_EQ(axis, -1);
    EXPECT_TRUE(t.Sent().empty());
}

TEST(FamilySingle, FindPeakedAxisReadsEveryAxisAndRestoresTheHostsAxes) {
    struct Case {
        const char *Rule;
        Strings Replies;  // "" for a reply that never comes
        StatusCode Expected;
        int Axis;  // -1: not written
        std::size_t SentCount;
    };
    const std::string x = Frame("10.00"), y = Frame("30.00"), z = Frame("20.00");
    FrameParts echo;
    echo.Value = "20.00";
    const std::vector<Case> cases = {
        {"peak on Y", {":A", x, ":A", y, ":A", z, ":A"}, 0, 2, 7},
        {"over range still has a peak", {":A", Frame("40.00", 'O'), ":A", y, ":A", z, ":A"}, 0, 1, 7},
        {"silent probe", {"", ""}, 9, -1, 2},
        {"lost X frame", {":A", "", ":A", y, ":A", z, ":A"}, 9, -1, 7},
        {"Z frame with a wrong echo", {":A", x, ":A", y, ":A", Frame(echo, 'Q'), ":A"}, 5, -1, 7},
        {"restore unanswered", {":A", x, ":A", y, ":A", z, ""}, 9, 2, 7},
        {"restore answered wrongly", {":A", x, ":A", y, ":A", z, ":B"}, 9, 2, 7},
    };
    for (const Case &c : cases) {
        OnLine<TFamilySingle> t;
        t.Model(7);
        t.P.Range = 4;
        t.P.AxisMask = 6;
        for (const std::string &r : c.Replies) r.empty() ? t.Silence() : t.Reply(r);
        int axis = -1;
        EXPECT_EQ(t.P.FindPeakedAxis(&axis), c.Expected) << c.Rule;
        EXPECT_EQ(axis, c.Axis) << c.Rule;
        const Strings sent = t.Sent();
        ASSERT_EQ(sent.size(), c.SentCount) << c.Rule;
        // Whatever the reading gave, the host's axes are asked for again.
        EXPECT_EQ(sent.back(), "AEED\r") << c.Rule;
        EXPECT_EQ(t.P.AxisMask.load(), 6) << c.Rule;
    }
}

TEST(Family1975, LongFrameIsCutToTheShortLayout) {
    struct Case {
        const char *Rule;
        char Battery;        // at position 20
        std::string Unused;  // positions 14 to 19
        StatusCode Expected;
    };
    const std::vector<Case> cases = {
        {"battery warning at 20", 'W', "      ", 30},
        {"battery failure at 20", 'F', "      ", 29},
        {"a W among the cut characters is not a flag", ' ', "W     ", 0},
        {"an F among the cut characters is not a flag", ' ', "FFFFFF", 0},
    };
    for (const Case &c : cases) {
        OnLine<TFamily1975> t;
        t.Model(2);
        t.P.Range = 3;
        t.P.CurrentRange[0] = 3;
        FrameParts p;
        p.Value = "50.00";
        p.Tag = "   ";
        p.Count = "321";
        p.Battery = c.Battery;
        p.Letters = "EDD";
        const std::string frame = LongFrame(p, c.Unused);
        ASSERT_EQ(frame.size(), 24u);
        t.Reply(frame);
        EXPECT_EQ(t.P.ReadField(), c.Expected) << c.Rule;
        EXPECT_EQ(t.Sent(), Strings{"D2\r"});
        EXPECT_FLOAT_EQ(t.P.FieldCombined.load(), 50.0f) << c.Rule;
        EXPECT_EQ(t.P.UnitsText.Get(), "mA") << c.Rule;
        EXPECT_EQ(t.P.ResponseLog.Get(), Frame(p) + "\r\n") << c.Rule;
    }
}

TEST(Family1975, FramesOfAnyOtherLengthAreRejected) {
    for (std::size_t length : {18u, 23u, 25u}) {
        OnLine<TFamily1975> t;
        t.Model(2);
        const std::string full = LongFrame(FrameParts{});
        t.Reply(length <= 24 ? full.substr(0, length) : full + std::string(length - 24, 'E'));
        EXPECT_EQ(t.P.ReadField(), 5) << length;
    }
}

TEST(Family1975, RangeStepWaitsForTheProbeBeforeItsReply) {
    OnLine<TFamily1975> t;
    t.Model(2);
    FrameParts over, ok;
    over.Value = "9.000";
    over.Over = 'O';
    ok.Value = "0.500";
    t.Reply(LongFrame(over));
    t.Reply(":R2");
    t.Reply(LongFrame(ok));
    EXPECT_EQ(t.P.ReadField(), 0);
    EXPECT_EQ(t.Sent(), (Strings{"D2\r", "R2\r", "D2\r"}));
    // 50 ms before the reply, then the model's settling.
    EXPECT_EQ(t.Pauses.Pauses, (std::vector<uint32_t>{50, 50}));
    EXPECT_EQ(t.P.CurrentRange[0].load(), 2);
    EXPECT_FLOAT_EQ(t.P.FieldCombined.load(), 0.5f);
}

TEST(Family1975, OverAndUnderRangeAreReportedForEachReading) {
    struct Case {
        const char *Rule;
        uint8_t Mode;  // Range: 0 automatic, else fixed
        int Start;     // CurrentRange[0]
        std::string Value;
        char Over, Battery;
        StatusCode Expected;
        int OverFlag, UnderBits;
    };
    const std::vector<Case> cases = {
        {"saturated in the top range", 5, 5, "1.000", 'O', ' ', 26, 1, 0},
        {"saturated at a fixed range", 2, 2, "9.000", 'O', ' ', 26, 1, 0},
        {"over range wins over a battery warning", 5, 5, "1.000", 'O', 'W', 26, 1, 0},
        {"below range 1", 0, 1, "0.500", ' ', ' ', 27, 0, 7},
        {"low at a fixed range", 3, 3, "5.000", ' ', ' ', 27, 0, 7},
        {"under range wins over a battery failure", 3, 3, "5.000", ' ', 'F', 27, 0, 7},
        {"a good reading clears the last one's flags", 5, 5, "500.0", ' ', ' ', 0, 0, 0},
        {"a battery warning with a good value", 5, 5, "500.0", ' ', 'W', 30, 0, 0},
    };
    for (const Case &c : cases) {
        OnLine<TFamily1975> t;
        t.Model(2);
        t.P.Range = c.Mode;
        t.P.CurrentRange[0] = c.Start;
        // Flags of an earlier reading.
        t.P.OverRange = 1;
        t.P.UnderRangeAxes = 7;
        FrameParts p;
        p.Value = c.Value;
        p.Over = c.Over;
        p.Battery = c.Battery;
        t.Reply(LongFrame(p));
        EXPECT_EQ(t.P.ReadField(), c.Expected) << c.Rule;
        EXPECT_EQ(t.P.OverRange.load(), c.OverFlag) << c.Rule;
        EXPECT_EQ(t.P.UnderRangeAxes.load(), c.UnderBits) << c.Rule;
        EXPECT_EQ(t.Sent(), Strings{"D2\r"}) << c.Rule;
    }
    OnLine<TFamily1960> t;
    t.Model(1);
    t.P.Range = 5;
    t.P.CurrentRange[0] = 5;
    FrameParts over;
    over.Over = 'O';
    t.Reply(LongFrame(over));
    EXPECT_EQ(t.P.ReadField(), 26);
}

TEST(Family1975, NeverConfirmedRangeEndsOverRange) {
    OnLine<TFamily1975> t;
    t.Model(2);
    FrameParts over;
    over.Over = 'O';
    for (int i = 0; i < 40; ++i) {
        t.Reply(LongFrame(over));
        t.Reply(":R1");
    }
    EXPECT_EQ(t.P.ReadField(), 26);
    EXPECT_EQ(t.Sent().size(), 1u + 2u * TFamily71xx::MaxRangeSteps);
}

TEST(Family1975, SetRangeHasAFifthRange) {
    struct Case {
        int Range;
        StatusCode Expected;
        Strings Sent;
    };
    for (const Case &c : std::vector<Case>{{5, 0, {"R5\r"}}, {6, 11, {}}, {0, 0, {}}}) {
        OnLine<TFamily1975> t;
        t.Reply(":R5");
        EXPECT_EQ(t.P.SetRange(c.Range), c.Expected) << c.Range;
        EXPECT_EQ(t.Sent(), c.Sent) << c.Range;
    }
    OnLine<TFamilySingle> single;
    EXPECT_EQ(single.P.SetRange(5), 11);
    EXPECT_TRUE(single.Sent().empty());
}

TEST(Family1960, BatteryFromItsOwnSpanAndFrameScaling) {
    OnLine<TFamily1960> t;
    t.Reply(":B13.00");
    EXPECT_EQ(t.P.ReadBattery(), 0);
    EXPECT_EQ(t.P.Battery.load(), 50);
    OnLine<TFamily1975> q;
    q.Reply(":B3.950");
    EXPECT_EQ(q.P.ReadBattery(), 0);
    EXPECT_EQ(q.P.Battery.load(), 75);

    // 2.5 in range 4 of field strength reads 2500; range 5 runs to 40000.
    t.Model(1);
    t.P.Range = 4;
    t.P.CurrentRange[0] = 4;
    FrameParts p;
    p.Value = "2.500";
    p.Tag = "KV ";
    t.Reply(LongFrame(p));
    EXPECT_EQ(t.P.ReadField(), 0);
    EXPECT_FLOAT_EQ(t.P.FieldCombined.load(), 2500.0f);
    EXPECT_EQ(t.P.UnitsText.Get(), "V/m");
    EXPECT_FLOAT_EQ(t.P.UpperLimit[1][5], 40000.0f);
}

TEST(Family7106, StartsWithItsOwnModelRowAndSendsNothing) {
    OnLine<TFamily7106> t;
    EXPECT_EQ(t.P.ModelVariant, TFamily71xx::Variant7106);
    EXPECT_EQ(t.P.Initialize(), 0);
    EXPECT_TRUE(t.Sent().empty());
    EXPECT_EQ(t.P.Model.Get(), "QV-7106");
    EXPECT_FLOAT_EQ(t.P.LowerLimit[3][1], 0.00265f);
    // A variant the creator knows is kept.
    EXPECT_EQ(TFamily7106(12).ModelVariant, 12);
}

TEST(Family7106, EveryFrameIsAskedForWithQ2) {
    OnLine<TFamily7106> t;
    t.P.Initialize();
    t.Reply(":A");
    t.Reply(":R1");
    t.Reply(Frame(FrameParts{}, 'Q'));
    t.Reply(":A");
    t.Reply(":R1");
    t.Reply(Frame(FrameParts{}, 'Q'));
    t.Reply(":A");
    t.Reply(":R1");
    t.Reply(Frame(FrameParts{}, 'Q'));
    EXPECT_EQ(t.P.ReadField(), 0);
    EXPECT_EQ(t.Sent(), (Strings{"AEDD\r", "R1\r", "Q2\r", "ADED\r", "R1\r", "Q2\r", "ADDE\r", "R1\r", "Q2\r"}));
    EXPECT_FLOAT_EQ(t.P.FieldZ.load(), 1.0f);
}

TEST(Family7106, FrameEchoingDIsRejected) {
    OnLine<TFamily7106> t;
    t.P.Initialize();
    t.P.Range = 1;
    for (int i = 0; i < 3; ++i) {
        t.Reply(":A");
        t.Reply(Frame(FrameParts{}, 'D'));
    }
    EXPECT_EQ(t.P.ReadField(), 5);
    EXPECT_FLOAT_EQ(t.P.FieldZ.load(), 0.0f);
}
