#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "TProbeBase.h"
#include "TScriptedChannel.h"

namespace {

constexpr float Infinity = std::numeric_limits<float>::infinity();
struct Fixture {
    TProbeBase Probe;
    TScriptedChannel *Line = nullptr;
    Fixture() {
        auto channel = std::make_unique<TScriptedChannel>();
        Line = channel.get();
        Probe.AttachChannel(std::move(channel));
    }
};
}  // namespace

TEST(ProbeBase, NewProbeReportsItsInitialValues) {
    TProbeBase probe;
    EXPECT_FLOAT_EQ(probe.FieldX.load(), 0.00001f);
    EXPECT_FLOAT_EQ(probe.FieldY.load(), 0.00001f);
    EXPECT_FLOAT_EQ(probe.FieldZ.load(), 0.00001f);
    EXPECT_FLOAT_EQ(probe.FieldCombined.load(), 0.00001f);
    EXPECT_EQ(probe.Model.Get(), "Not Determined");
    EXPECT_EQ(probe.SerialNumber.Get(), "Unknown");
    EXPECT_EQ(probe.CalibrationDate.Get(), "Unknown");
    EXPECT_EQ(probe.Firmware.Get(), "Unknown");
    EXPECT_EQ(probe.Battery.load(), 0);
    EXPECT_EQ(probe.Temperature.load(), 0);
    EXPECT_TRUE(probe.UnitsText.Empty());
    EXPECT_TRUE(probe.ResponseLog.Empty());
    EXPECT_EQ(probe.Connected, 0);
    EXPECT_EQ(probe.GetProbeName(), nullptr);
    EXPECT_EQ(probe.GetLastResponse(), "");
}

TEST(ProbeBase, DefaultsOfTheVirtualOperations) {
    TProbeBase p;
    int a = -1, b = -1, c = -1, d = -1;
    float f = -1;
    std::string text = "kept";
    EXPECT_EQ(p.SetUnits(2), 0);
    EXPECT_EQ(p.ZeroProbe(), 21);
    EXPECT_EQ(p.ReadField(), 0);
    EXPECT_EQ(p.Initialize(), 0);
    EXPECT_EQ(p.SetRange(3), 0);
    EXPECT_EQ(p.WriteCoefficients("x"), 21);
    EXPECT_EQ(p.CheckCoefficients("x"), 28);
    EXPECT_EQ(p.ReadCoefficientFile("f", text), 28);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(p.UseFileCoefficients(nullptr, 0), 28);
    EXPECT_EQ(p.CalculateField(1, 2, 3, &f), 28);
    EXPECT_EQ(f, -1);
    EXPECT_EQ(p.AxisEnable(7), 28);
    EXPECT_EQ(p.AxisEnableStatus(&a), 28);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(p.QueryRange(&a, &b, &c, &d), 0);
    EXPECT_EQ(a + b + c + d, 4);
    EXPECT_EQ(p.LoadCorrectionFactors(nullptr, 0), 33);
    EXPECT_EQ(p.CorrectionFrequency(100), 33);
    EXPECT_EQ(p.SupplyVoltage(&f), 0);
    EXPECT_EQ(f, 0);
    p.AnalogConverter(&a, &b, &c);
    EXPECT_EQ(a + b + c, 0);
}

TEST(ProbeBase, TransactChecksPresenceLengthAndEcho) {
    const struct {
        const char *Reply;  // null: no reply
        StatusCode Expected;
    } cases[] = {
        {":B3.95 ", 0},   // 7 characters, echo B
        {":B3.95", 5},    // 6 characters
        {":X3.950", 5},   // wrong echo
        {nullptr, 9},     // nothing arrives
        {"", 9},          // an empty line counts as no reply
    };
    for (const auto &c : cases) {
        Fixture f;
        if (c.Reply)
            f.Line->Reply(c.Reply);
        else
            f.Line->Silence();
        std::string reply;
        EXPECT_EQ(f.Probe.Transact("B\r", 250, 7, reply), c.Expected) << (c.Reply ? c.Reply : "(none)");
        ASSERT_EQ(f.Line->Log.size(), 1u);
        EXPECT_EQ(f.Line->Log[0].Sent, "B\r");
        EXPECT_EQ(f.Line->Log[0].TimeoutMs, 250);
    }
    TProbeBase unconnected;
    std::string reply;
    EXPECT_EQ(unconnected.Transact("B\r", 250, 7, reply), 9);
}

TEST(ProbeBase, LineExchangesWithoutAChannel) {
    TProbeBase p;
    std::string reply;
    p.SetStatus(3);
    EXPECT_EQ(p.ReadString(reply), 4);
    EXPECT_EQ(p.ReadReply(100), 4);
    EXPECT_EQ(p.ProbeStatus(), 3);  // left as it was
    EXPECT_EQ(p.WriteString("x"), 0);
}

TEST(ProbeBase, ReadStringStoresTheReceiveStatus) {
    Fixture f;
    f.Line->Reply("hello");
    std::string reply;
    EXPECT_EQ(f.Probe.ReadString(reply), 0);
    EXPECT_EQ(reply, "hello");
    EXPECT_EQ(f.Line->Receives.back(), 1000);
    EXPECT_EQ(f.Probe.ReadString(reply), 17);
    EXPECT_EQ(f.Probe.ProbeStatus(), 17);
    EXPECT_EQ(reply, "hello");
}

TEST(ProbeBase, CombinedFieldSumsOrTakesTheRootOfSquares) {
    const struct {
        uint8_t SumAxes;
        float X, Y, Z, Combined;
    } cases[] = {
        {0, 3, 4, 12, 13},
        {1, 3, 4, 12, 19},
        {1, -3, 4, 12, 13},  // no clamping
        {0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        TProbeBase p;
        p.SumAxes = c.SumAxes;
        p.FieldX = c.X;
        p.FieldY = c.Y;
        p.FieldZ = c.Z;
        p.UpdateCombinedField();
        EXPECT_FLOAT_EQ(p.FieldCombined.load(), c.Combined);
    }
}

TEST(ProbeBase, PeakedAxisTiesGoToTheEarlierDecision) {
    const struct {
        float X, Y, Z;
        int Axis;
    } cases[] = {
        {1, 1, 1, 2}, {2, 1, 2, 1}, {1, 2, 3, 3}, {1, 3, 2, 2}, {3, 1, 2, 1}, {3, 1, 4, 3},
    };
    for (const auto &c : cases) {
        TProbeBase p;
        p.FieldX = c.X;
        p.FieldY = c.Y;
        p.FieldZ = c.Z;
        int axis = 0;
        EXPECT_EQ(p.FindPeakedAxis(&axis), 0);
        EXPECT_EQ(axis, c.Axis) << c.X << " " << c.Y << " " << c.Z;
    }
}

TEST(ProbeBase, SubstringNumbersNeverReadPastTheText) {
    const struct {
        std::string Text;
        int Position, Length;
        float Float;
        int Int;
    } cases[] = {
        {":B3.95 ", 2, 4, 3.95f, 3},
        {"    ", 0, 4, 0, 0},
        {"ab-05cd", 2, 3, -5, -5},
        {"x 1e2yy", 1, 4, 100, 1},
        {"12", 0, 11, 12, 12},       // length beyond the text
        {"12", 5, 3, 0, 0},          // position beyond the text
        {"abc", 0, 3, 0, 0},         // no digits
        {"+7.5", 0, 4, 7.5f, 7},
        {"123456789012345", 0, 20, 12345678901.0f, 0},  // at most 11 characters
        // Beyond a float, and beyond a double: rounded to infinity or zero.
        {"x 1e40yy", 2, 4, Infinity, 1},
        {":D1e309", 2, 5, Infinity, 1},
        {"-1e309", 0, 6, -Infinity, -1},
        {"1e-400", 0, 6, 0.0f, 1},
        {"-1e-400", 0, 7, -0.0f, -1},
    };
    for (const auto &c : cases) {
        const float got = TProbeBase::SubstringToFloat(c.Text, c.Position, c.Length);
        EXPECT_FLOAT_EQ(got, c.Float) << c.Text;
        EXPECT_EQ(std::signbit(got), std::signbit(c.Float)) << c.Text;
        if (c.Text.size() < 12) {
            EXPECT_EQ(TProbeBase::SubstringToInt(c.Text, c.Position, c.Length), c.Int) << c.Text;
        }
    }
}

TEST(ProbeBase, DecimalsBeyondADoubleRoundToInfinityOrZeroWithTheirSign) {
    const struct {
        const char *Text;
        double Value;
    } cases[] = {
        {"1e309", Infinity},          {"-1e309", -Infinity},         {"+1E+4000", Infinity},
        {"1e-400", 0.0},              {"-1e-400", -0.0},             {"1e99999999999999999999", Infinity},
        {"0001e309", Infinity},       {"99999e304", Infinity},       {"000123e306", 1.23e308},
        {".001e311", 1e308},          {".0001e-320", 0.0},           {"-0.00001e-319", -0.0},
        {"1e-99999999999999999999", 0.0},
    };
    for (const auto &c : cases) {
        const double got = TProbeBase::ParseDecimal(c.Text);
        EXPECT_DOUBLE_EQ(got, c.Value) << c.Text;
        EXPECT_EQ(std::signbit(got), std::signbit(c.Value)) << c.Text;
    }
}

TEST(ProbeBase, NameIsCopiedAndMayBeAbsent) {
    TProbeBase p;
    std::string name = "probe one";
    p.SetProbeName(name.c_str());
    name[0] = 'X';
    EXPECT_STREQ(p.GetProbeName(), "probe one");
    p.SetProbeName(nullptr);
    EXPECT_EQ(p.GetProbeName(), nullptr);
}
