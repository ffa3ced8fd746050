// Frame decoding and the range decisions of one axis reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TFamily71xx.h"
#include "family71xx_fixture.h"

using namespace family71xx;

namespace {
constexpr uint8_t HSE = 7;  // group 1 upper limits 1, 3.162, 10, 31.62; range 1 from 0.316
}

TEST(Family71xxFrame, DecodesValueUnitsAndConverterCount) {
    OnLine<TFamily71xx> t(HSE);
    t.Model(HSE);
    FrameParts p;
    p.Value = "12.34";
    p.Count = "123";
    t.Reply(Frame(p));
    EXPECT_EQ(t.P.ReadFieldFrame(1), 0);
    EXPECT_FLOAT_EQ(t.P.FieldX.load(), 12.34f);
    EXPECT_EQ(t.P.ConverterX.load(), 123);
    EXPECT_EQ(t.P.UnitsText.Get(), "V/m");
    EXPECT_EQ(t.P.SumAxes.load(), 0);
    EXPECT_EQ(t.P.UnitGroup, 1);
    EXPECT_EQ(t.P.ResponseLog.Get(), Frame(p) + "\r\n");
    ASSERT_EQ(t.Line->Log.size(), 1u);
    EXPECT_EQ(t.Line->Log[0].Sent, "D2\r");
    EXPECT_EQ(t.Line->Log[0].TimeoutMs, 250);
}

TEST(Family71xxFrame, NewUnitsTagScalesTheSameFrameWithTheNewGroup) {
    // LFH: range 3 has factor 1000 in power density only.
    OnLine<TFamily71xx> t;
    t.Model(8);
    t.P.Range = 3;
    t.P.CurrentRange[2] = 3;
    t.Reply(Frame("10.00", ' ', " V "));
    EXPECT_EQ(t.P.ReadFieldFrame(2), 0);
    EXPECT_FLOAT_EQ(t.P.FieldY.load(), 10.0f);
    t.Reply(Frame("0.500", ' ', "MW2"));
    EXPECT_EQ(t.P.ReadFieldFrame(2), 0);
    EXPECT_EQ(t.P.UnitsText.Get(), "mW/cm\xB2");
    EXPECT_EQ(t.P.SumAxes.load(), 1);
    EXPECT_EQ(t.P.UnitGroup, 3);
    EXPECT_FLOAT_EQ(t.P.DownRangeRatio, 0.06f);
    EXPECT_FLOAT_EQ(t.P.FieldY.load(), 500.0f);
}

TEST(Family71xxFrame, BatteryFlagsAndRejectedFrames) {
    struct Case {
        std::string Reply;
        bool Silent;
        StatusCode Expected;
    };
    FrameParts warn, fail, junk;
    warn.Battery = 'W';
    fail.Battery = 'F';
    junk.Battery = 'x';
    const std::string good = Frame(FrameParts{});
    const std::vector<Case> cases = {
        {Frame(warn), false, 30},
        {Frame(fail), false, 29},
        {Frame(junk), false, 0},
        {good.substr(0, 17), false, 5},
        {good + "E", false, 5},
        {Frame(FrameParts{}, 'Q'), false, 5},
        {"", true, 9},
    };
    for (const Case &c : cases) {
        OnLine<TFamily71xx> t;
        t.Model(HSE);
        if (c.Silent)
            t.Silence();
        else
            t.Reply(c.Reply);
        EXPECT_EQ(t.P.ReadFieldFrame(1), c.Expected) << c.Reply;
    }
}

TEST(Family71xxFrame, ShortFrameHandedToTheParserReadsNothingPastItsEnd) {
    OnLine<TFamily71xx> t;
    t.Model(HSE);
    EXPECT_EQ(t.P.ParseFieldReply(":D1.0", 1), 0);
    EXPECT_FLOAT_EQ(t.P.FieldX.load(), 1.0f);
    EXPECT_EQ(t.P.ParseFieldReply("", 3), 0);
    EXPECT_FLOAT_EQ(t.P.FieldZ.load(), 0.0f);
}

TEST(Family71xxFrame, CombinedReadingFillsOnlyTheOneEnabledAxis) {
    struct Case {
        int Mask;
        float X, Y, Z;
        int CountY;
    };
    const std::vector<Case> cases = {
        {7, 0, 0, 0, 0}, {6, 0, 0, 0, 0}, {4, 2.5f, 0, 0, 0}, {2, 0, 2.5f, 0, 77}, {1, 0, 0, 2.5f, 0},
    };
    for (const Case &c : cases) {
        OnLine<TFamily71xx> t;
        t.Model(HSE);
        t.P.FieldX = t.P.FieldY = t.P.FieldZ = 0.0f;
        t.P.AxisMask = c.Mask;
        FrameParts p;
        p.Value = "2.500";
        p.Count = "077";
        t.P.ParseFieldReply(Frame(p), 0);
        EXPECT_FLOAT_EQ(t.P.FieldCombined.load(), 2.5f) << c.Mask;
        EXPECT_FLOAT_EQ(t.P.FieldX.load(), c.X) << c.Mask;
        EXPECT_FLOAT_EQ(t.P.FieldY.load(), c.Y) << c.Mask;
        EXPECT_FLOAT_EQ(t.P.FieldZ.load(), c.Z) << c.Mask;
        EXPECT_EQ(t.P.ConverterY.load(), c.CountY) << c.Mask;
    }
}

// One axis reading (X) from a start range through the replies given.
TEST(Family71xxRanging, DecisionsOfOneAxisReading) {
    struct Case {
        const char *Rule;
        uint8_t Mode;  // Range: 0 automatic, else fixed
        int Start;
        std::vector<std::string> Replies;  // frames and range replies in order
        std::vector<std::string> Sent;
        int EndRange;
        float Field;
        uint8_t Over;
        int UnderBits;
    };
    const std::vector<Case> cases = {
        {"over range steps up and reads again",
         0,
         1,
         {Frame("1.200", 'O'), ":R2", Frame("1.200")},
         {"D2\r", "R2\r", "D2\r"},
         2,
         1.2f,
         0,
         0},
        {"over range at the highest range is reported", 0, 4, {Frame("40.00", 'O')}, {"D2\r"}, 4, 40.0f, 1, 0},
        {"over range in a fixed range is reported", 2, 2, {Frame("4.000", 'O')}, {"D2\r"}, 2, 4.0f, 1, 0},
        {"below the ratio steps down in automatic mode",
         0,
         3,
         {Frame("1.000"), ":R2", Frame("1.000")},
         {"D2\r", "R2\r", "D2\r"},
         2,
         1.0f,
         0,
         0},
        {"just above the ratio stays", 0, 2, {Frame("0.775")}, {"D2\r"}, 2, 0.775f, 0, 0},
        {"steps down twice to the range that holds it",
         0,
         4,
         {Frame("0.900"), ":R3", Frame("0.900"), ":R2", Frame("0.900")},
         {"D2\r", "R3\r", "D2\r", "R2\r", "D2\r"},
         2,
         0.9f,
         0,
         0},
        {"no step down after a step up in the same reading",
         0,
         1,
         {Frame("1.000", 'O'), ":R2", Frame("0.100")},
         {"D2\r", "R2\r", "D2\r"},
         2,
         0.1f,
         0,
         0},
        {"below the ratio in a fixed range is under range", 3, 3, {Frame("1.000")}, {"D2\r"}, 3, 1.0f, 0, 4},
        {"range 1 below its lower limit is under range, automatic", 0, 1, {Frame("0.200")}, {"D2\r"}, 1, 0.2f, 0, 4},
        {"range 1 below its lower limit is under range, fixed", 1, 1, {Frame("0.200")}, {"D2\r"}, 1, 0.2f, 0, 4},
        {"range 1 above the ratio is never under range", 0, 1, {Frame("0.300")}, {"D2\r"}, 1, 0.3f, 0, 0},
        {"a range reply with a digit the tables lack is no confirmation",
         0,
         1,
         {Frame("2.000", 'O'), ":R9", Frame("2.000")},
         {"D2\r", "R2\r", "D2\r"},
         1,
         2.0f,
         0,
         0},
    };
    for (const Case &c : cases) {
        OnLine<TFamily71xx> t;
        t.Model(HSE);
        t.P.Range = c.Mode;
        t.P.CurrentRange[1] = c.Start;
        t.P.OverrangeSeen = 0;
        for (const std::string &r : c.Replies) t.Reply(r);
        EXPECT_EQ(t.P.ReadAxis(1), 0) << c.Rule;
        EXPECT_EQ(t.Sent(), c.Sent) << c.Rule;
        EXPECT_EQ(t.P.CurrentRange[1].load(), c.EndRange) << c.Rule;
        EXPECT_FLOAT_EQ(t.P.FieldX.load(), c.Field) << c.Rule;
        EXPECT_EQ(t.P.OverRange.load(), c.Over) << c.Rule;
        EXPECT_EQ(t.P.UnderRangeAxes.load(), c.UnderBits) << c.Rule;
        // Every range step settles for the model's delay after its reply.
        const std::size_t steps = (c.Sent.size() - 1) / 2;
        EXPECT_EQ(t.Pauses.Pauses, std::vector<uint32_t>(steps, 50)) << c.Rule;
        EXPECT_TRUE(t.Line->Replies.empty()) << c.Rule;
    }
}

TEST(Family71xxRanging, RangeStepIsSentWithoutPauseBeforeItsReply) {
    OnLine<TFamily71xx> t;
    t.Model(11);  // settles 400 ms
    t.P.Range = 0;
    t.Reply(Frame("1.000", 'O'));
    t.Reply(":R2");
    t.Reply(Frame("11.00"));
    EXPECT_EQ(t.P.ReadAxis(3), 0);
    ASSERT_EQ(t.Line->Log.size(), 3u);
    EXPECT_EQ(t.Line->Log[1].TimeoutMs, 200);
    EXPECT_EQ(t.Pauses.Pauses, std::vector<uint32_t>{400});
    // The asking frame is not logged; the range reply and the accepted frame are.
    EXPECT_EQ(t.P.ResponseLog.Get(), ":R2" + Frame("11.00") + "\r\n");
}

TEST(Family71xxRanging, ProbeThatNeverConfirmsARangeEndsOverRange) {
    struct Case {
        const char *Rule;
        std::string Frame;
        int Start;
        std::string Step;
    };
    const std::vector<Case> cases = {
        {"keeps reporting over range", Frame("1.000", 'O'), 1, "R2\r"},
        {"keeps reading low", Frame("0.100"), 3, "R2\r"},
    };
    for (const Case &c : cases) {
        OnLine<TFamily71xx> t;
        t.Model(HSE);
        t.P.Range = 0;
        t.P.CurrentRange[1] = c.Start;
        for (int i = 0; i < 40; ++i) {
            t.Reply(c.Frame);
            t.Reply(":R" + std::to_string(c.Start));
        }
        EXPECT_EQ(t.P.ReadAxis(1), 26) << c.Rule;
        EXPECT_EQ(t.P.OverRange.load(), 1) << c.Rule;
        const std::vector<std::string> sent = t.Sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), c.Step), TFamily71xx::MaxRangeSteps) << c.Rule;
        EXPECT_EQ(sent.back(), "D2\r") << c.Rule;
    }
}

TEST(Family71xxRanging, RangeRepliesSetOnlyRangesOneToFive) {
    struct Case {
        std::string Reply;
        int Expected;
    };
    const std::vector<Case> cases = {
        {":R3", 3}, {":R5", 5}, {":R0", 2}, {":Rx", 2}, {":R?", 2}, {":R", 2},
        {":R6", 2}, {":R9", 2}, {"R3", 2},  {":A3", 2}, {"", 2},
    };
    for (const Case &c : cases) {
        TFamily71xx p;
        p.CurrentRange[2] = 2;
        p.ParseRangeReply(c.Reply, 2);
        EXPECT_EQ(p.CurrentRange[2].load(), c.Expected) << c.Reply;
        EXPECT_EQ(p.CurrentRange[1].load(), 1) << c.Reply;
    }
}

TEST(Family71xxRanging, UnderRangeBitsPerReadingIndex) {
    struct Case {
        std::vector<int> Indexes;
        int Bits;
    };
    const std::vector<Case> cases = {{{1}, 4}, {{2}, 2}, {{3}, 1}, {{1, 2}, 6}, {{0}, 7}, {{1, 2, 3}, 7}};
    for (const Case &c : cases) {
        TFamily71xx p;
        for (int i : c.Indexes) p.MarkUnderRange(i);
        EXPECT_EQ(p.UnderRangeAxes.load(), c.Bits);
    }
}

TEST(Family71xxUnits, TagsSetTextSumGroupAndRatio) {
    struct Case {
        const char *Tag;
        uint8_t Variant;
        std::string Text;
        uint8_t Sum;
        int Group;
        float Ratio;
    };
    // Starting from group 2 and ratio 0.5 shows which rows leave them.
    const std::vector<Case> cases = {
        {" V ", 7, "V/m", 0, 1, 0.244948f},
        {"KV ", 7, "V/m", 0, 1, 0.244948f},
        {"MW2", 7, "mW/cm\xB2", 1, 3, 0.06f},
        {" W2", 7, "mW/cm\xB2", 1, 3, 0.06f},
        {" V2", 7, "(V/m)\xB2", 1, 2, 0.06f},
        {"KV2", 9, "k(V/m)\xB2", 1, 2, 0.06f},
        {" V2", 10, "k(V/m)\xB2", 1, 2, 0.06f},
        {" V2", 13, "k(V/m)\xB2", 1, 2, 0.06f},
        {" V2", 23, "(V/m)\xB2", 1, 2, 0.06f},
        {"MA ", 6, "A/m", 0, 1, 0.244948f},
        {" A ", 6, "A/m", 0, 1, 0.244948f},
        {"MA2", 14, "(mA/m)\xB2", 1, 2, 0.06f},
        {" A2", 6, "(A/m)\xB2", 1, 2, 0.06f},
        {" M ", 7, "mA", 0, 2, 0.244948f},
        {"   ", 7, "mA", 0, 2, 0.244948f},
        {"UW2", 7, "uW/cm\xB2", 1, 2, 0.5f},
        {" V ", 2, "mA", 0, 1, 0.244948f},
        {"MW2", 2, "mA", 0, 1, 0.244948f},
        {" v ", 7, "", 1, 2, 0.5f},
        {"V  ", 7, "", 1, 2, 0.5f},
    };
    for (const Case &c : cases) {
        TFamily71xx p(c.Variant);
        p.UnitGroup = 2;
        p.DownRangeRatio = 0.5f;
        p.SumAxes = 1;
        p.UnitsText = "old";
        p.UnitsFromTag(c.Tag);
        EXPECT_EQ(p.UnitsText.Get(), c.Text) << "'" << c.Tag << "' variant " << int(c.Variant);
        EXPECT_EQ(p.SumAxes.load(), c.Sum) << c.Tag;
        EXPECT_EQ(p.UnitGroup, c.Group) << c.Tag;
        EXPECT_FLOAT_EQ(p.DownRangeRatio, c.Ratio) << c.Tag;
    }
}

TEST(Family71xxUnits, SuperscriptTwoIsTheSingleByteB2) {
    TFamily71xx p(7);
    p.UnitsFromTag("MW2");
    const std::string text = p.UnitsText.Get();
    ASSERT_EQ(text.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(text[5]), 0xB2);
}

TEST(Family71xxUnits, OnlyAChangedTagIsDecodedAgain) {
    OnLine<TFamily71xx> t;
    t.Model(HSE);
    t.P.Range = 1;
    t.Reply(Frame("1.000", ' ', " V "));
    t.P.ReadFieldFrame(1);
    EXPECT_EQ(t.P.UnitsText.Get(), "V/m");
    t.P.UnitsText = "host's";
    t.Reply(Frame("1.000", ' ', " V "));
    t.P.ReadFieldFrame(1);
    EXPECT_EQ(t.P.UnitsText.Get(), "host's");
    EXPECT_STREQ(t.P.UnitsTag, " V ");
}
