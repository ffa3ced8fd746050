#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TFamily2400.h"
#include "TScriptedChannel.h"

namespace {
struct Ql2400 {
    TFamily2400 Probe;
    TScriptedChannel *Line = nullptr;
    TPauseRecorder Pauses;
    explicit Ql2400(bool connected = true) {
        Probe.SetSleeper(&TPauseRecorder::Record, &Pauses);
        if (!connected) return;
        auto channel = std::make_unique<TScriptedChannel>();
        Line = channel.get();
        Probe.AttachChannel(std::move(channel));
    }
};
}  // namespace

TEST(Family2400, ConstructionSelectsTheCombinedFieldAndKeepsTheVariant) {
    TFamily2400 probe(5);
    EXPECT_STREQ(probe.AxisCommand, ":OFA\r");
    EXPECT_EQ(probe.AxisMode.load(), 7);
    EXPECT_EQ(probe.ModelVariant, 5);
}

TEST(Family2400, ReadingStoresTheValueWhereTheAxisSelectionSays) {
    const struct {
        int Mode;
        const char *Reply;  // null: nothing arrives
        StatusCode Status;
        const char *Command;
        float X, Y, Z, Combined;
    } cases[] = {
        {7, "  :D 12.34", 0, ":OFA\r", 0, 0, 0, 12.34f},
        {4, "  :D 12.34", 0, ":OXN\r", 12.34f, 0, 0, 12.34f},
        {2, "xx:D 00.50", 0, ":OYM\r", 0, 0.5f, 0, 0.5f},
        {1, "xx:Dz345.6 trailing", 0, ":OZL\r", 0, 0, 345.6f, 345.6f},
        {4, "  :E 12.34", 5, ":OXN\r", 0, 0, 0, 99},  // no marker: a wrong reply, nothing stored
        {4, ":D 12.34", 5, ":OXN\r", 0, 0, 0, 99},    // marker at the wrong place
        {4, "  :", 5, ":OXN\r", 0, 0, 0, 99},         // too short for the marker
        {7, "?", 5, ":OFA\r", 0, 0, 0, 99},           // the combined field is not kept either
        {7, "  :D", 0, ":OFA\r", 0, 0, 0, 0},         // marker, no value: reads 0
        {7, nullptr, 9, ":OFA\r", 0, 0, 0, 99},
        {7, "", 9, ":OFA\r", 0, 0, 0, 99},
    };
    for (const auto &c : cases) {
        Ql2400 f;
        f.Probe.FieldX = 5;
        f.Probe.FieldY = 5;
        f.Probe.FieldZ = 5;
        f.Probe.FieldCombined = 99;
        f.Probe.OverRange = 1;
        f.Probe.UnderRangeAxes = 7;
        ASSERT_EQ(f.Probe.AxisEnable(c.Mode), 0);
        if (c.Reply)
            f.Line->Reply(c.Reply);
        else
            f.Line->Silence();
        const std::string label = c.Reply ? c.Reply : "(none)";
        EXPECT_EQ(f.Probe.ReadField(), c.Status) << label;
        ASSERT_EQ(f.Line->Log.size(), 1u);
        EXPECT_EQ(f.Line->Log[0].Sent, c.Command);
        EXPECT_EQ(f.Line->Log[0].TimeoutMs, 200);
        EXPECT_EQ(f.Pauses.Pauses, std::vector<uint32_t>{50});
        EXPECT_FLOAT_EQ(f.Probe.FieldX.load(), c.X) << label;
        EXPECT_FLOAT_EQ(f.Probe.FieldY.load(), c.Y) << label;
        EXPECT_FLOAT_EQ(f.Probe.FieldZ.load(), c.Z) << label;
        EXPECT_FLOAT_EQ(f.Probe.FieldCombined.load(), c.Combined) << label;
        EXPECT_EQ(f.Probe.OverRange.load(), 0);
        EXPECT_EQ(f.Probe.UnderRangeAxes.load(), 0);
        EXPECT_TRUE(f.Probe.ResponseLog.Empty());
    }
}

TEST(Family2400, ReadingWithoutALineZeroesTheAxesAndSucceeds) {
    Ql2400 f(false);
    f.Probe.FieldX = 3;
    f.Probe.FieldCombined = 3;
    EXPECT_EQ(f.Probe.ReadField(), 0);
    EXPECT_FLOAT_EQ(f.Probe.FieldX.load(), 0);
    EXPECT_FLOAT_EQ(f.Probe.FieldCombined.load(), 3);
    EXPECT_TRUE(f.Pauses.Pauses.empty());
}

TEST(Family2400, AxisSelectionAcceptsOnlyTheFourSelections) {
    const struct {
        int Mask;
        StatusCode Status;
        int Mode;
        const char *Command;
    } cases[] = {
        {4, 0, 4, ":OXN\r"},  {2, 0, 2, ":OYM\r"},  {1, 0, 1, ":OZL\r"},  {7, 0, 7, ":OFA\r"},  {3, 11, 2, ":OYM\r"},
        {0, 11, 2, ":OYM\r"}, {5, 11, 2, ":OYM\r"}, {6, 11, 2, ":OYM\r"}, {8, 11, 2, ":OYM\r"}, {-1, 11, 2, ":OYM\r"},
    };
    for (const auto &c : cases) {
        Ql2400 f;
        ASSERT_EQ(f.Probe.AxisEnable(2), 0);
        EXPECT_EQ(f.Probe.AxisEnable(c.Mask), c.Status) << c.Mask;
        EXPECT_EQ(f.Probe.AxisMode.load(), c.Mode) << c.Mask;
        EXPECT_STREQ(f.Probe.AxisCommand, c.Command) << c.Mask;
        EXPECT_TRUE(f.Line->Log.empty());  // nothing goes to the probe
        EXPECT_EQ(f.Probe.AxisCommand[TFamily2400::AxisCommandSize - 1], 0);
    }
}

TEST(Family2400, RangeCommandsCarryTheRangeDigitAndItsCheckLetter) {
    const struct {
        int Range;
        const char *Command;
    } cases[] = {
        {0, ":SR1l\r"}, {1, ":SR1l\r"}, {2, ":SR2k\r"}, {3, ":SR3J\r"},
        {4, ":SR4I\r"}, {5, ":SR1l\r"}, {9, ":SR1l\r"}, {-1, ":SR1l\r"},
    };
    for (const auto &c : cases) {
        Ql2400 f;
        f.Line->Reply("ok");
        f.Probe.ResponseLog = "before ";
        EXPECT_EQ(f.Probe.SetRange(c.Range), 0) << c.Range;
        ASSERT_EQ(f.Line->Log.size(), 1u);
        EXPECT_EQ(f.Line->Log[0].Sent, c.Command) << c.Range;
        EXPECT_EQ(f.Line->Log[0].TimeoutMs, 200);
        EXPECT_TRUE(f.Pauses.Pauses.empty());
        EXPECT_EQ(f.Probe.ResponseLog.Get(), "before ok");
    }
}

TEST(Family2400, RangeAndIdentityNeedAnAnswer) {
    Ql2400 f;
    f.Line->Silence();
    EXPECT_EQ(f.Probe.SetRange(2), 9);
    f.Line->Silence();
    EXPECT_EQ(f.Probe.Initialize(), 9);
    f.Line->Reply("anything at all");
    EXPECT_EQ(f.Probe.Initialize(), 0);
    EXPECT_EQ(f.Line->Sent(), (std::vector<std::string>{":SR2k\r", ":CH", ":CH"}));
    EXPECT_EQ(f.Line->Receives, (std::vector<int32_t>{200, 200, 200}));
    EXPECT_EQ(f.Pauses.Pauses, (std::vector<uint32_t>{100, 100}));

    Ql2400 unconnected(false);
    EXPECT_EQ(unconnected.Probe.Initialize(), 4);
    EXPECT_EQ(unconnected.Probe.SetRange(2), 9);
}

TEST(Family2400, OperationsItDoesNotOfferKeepTheirDefaults) {
    Ql2400 f;
    int a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(f.Probe.SetUnits(2), 0);
    EXPECT_EQ(f.Probe.ZeroProbe(), 21);
    EXPECT_EQ(f.Probe.ReadBattery(), 0);
    EXPECT_EQ(f.Probe.ReadTemperature(), 0);
    EXPECT_EQ(f.Probe.AxisEnableStatus(&a), 28);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(f.Probe.QueryRange(&a, &b, &c, &d), 0);
    EXPECT_EQ(a + b + c + d, 4);
    EXPECT_TRUE(f.Line->Log.empty());
}
