#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TFamily5800.h"
#include "TFamily5800C.h"
#include "TFamily5800D.h"
#include "TScriptedChannel.h"

namespace {
template <class T>
struct Line5800 {
    T Probe;
    TScriptedChannel *Line = nullptr;
    TPauseRecorder Pauses;
    Line5800() {
        Probe.SetSleeper(&TPauseRecorder::Record, &Pauses);
        auto channel = std::make_unique<TScriptedChannel>();
        Line = channel.get();
        Probe.AttachChannel(std::move(channel));
    }
    // null: the receive times out.
    void Script(const std::vector<const char *> &replies) {
        for (const char *r : replies) {
            if (r)
                Line->Reply(r);
            else
                Line->Silence();
        }
    }
};

// One curve: c1..c4 of range r, segment s, axis a.
void SetCurve(TSerialProbesSCommand &p, int s, int r, int a, float c1, float c2, float c3, float c4) {
    const float c[4] = {c1, c2, c3, c4};
    for (int t = 1; t <= 4; ++t) p.Coefficients[t][s][r][a] = c[t - 1];
}

const char *const Identity = ":I0145FW-1.00   SN000042040120070";
const std::string CoefficientReply = ":M" + std::string(96 * 8, 'A');
}  // namespace

TEST(Family5800, ConstantsOfTheFamily) {
    const TFamily5800 p;
    EXPECT_EQ(p.SegmentThreshold[1], 34267);
    EXPECT_EQ(p.SegmentThreshold[2], 39767);
    EXPECT_EQ(p.SegmentThreshold[3], 40767);
    EXPECT_EQ(p.SegmentThreshold[4], 38767);
    EXPECT_EQ(p.CoefficientTimeout, 1000);
    EXPECT_EQ(p.CoefficientLength, 770);
    EXPECT_EQ(p.Frame.Width, 4);
    EXPECT_EQ(p.Frame.Length, 21);
    EXPECT_EQ(p.Frame.OverRangeLimit, 0xFFFF);
    EXPECT_EQ(p.Frame.BatteryFlagPosition, 20);
    EXPECT_FALSE(p.Frame.AppliesAxisFactors);
    EXPECT_EQ(p.UnitsText.Get(), "V/m");
    EXPECT_EQ(TFamily5800C().UnitsText.Get(), "%");
    EXPECT_EQ(TFamily5800D().UnitsText.Get(), "V/m");
}

TEST(Family5800, RuleIsACubicInTheLogarithmOfTheReading) {
    // ln(65534 / 32767) is ln 2.
    const struct {
        const char *Name;
        int Reading;
        float C1, C2, C3, C4;
        float Value;
    } cases[] = {
        {"constant term", 65534, 2.5f, 0, 0, 0, 2.5f},
        {"linear term", 65534, 0, 1, 0, 0, 0.69314718f},
        {"square term", 65534, 0, 0, 1, 0, 0.48045301f},
        {"cube term", 65534, 0, 0, 0, 1, 0.33302465f},
        {"all terms", 65534, 1, 2, 3, 4, 1 + 2 * 0.69314718f + 3 * 0.48045301f + 4 * 0.33302465f},
        {"one count above the floor", 0x8000, 0, 1, 0, 0, 3.0518043e-5f},
        {"at the floor", 0x7FFF, 7, 1, 1, 1, 0},
        {"below the floor", 100, 7, 1, 1, 1, 0},
        {"negative reading", -5, 7, 1, 1, 1, 0},
        {"negative result reads as 0", 65534, -1, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        TFamily5800 p;
        for (int s = 1; s <= 2; ++s) SetCurve(p, s, 1, 2, c.C1, c.C2, c.C3, c.C4);
        float value = -99;
        EXPECT_EQ(p.CalculateField(c.Reading, 0x00, 2, &value), 0) << c.Name;
        EXPECT_FLOAT_EQ(value, c.Value) << c.Name;
    }
}

TEST(Family5800, SegmentTwoStartsOneCountAboveTheThresholdOfTheRange) {
    const struct {
        int Gain;
        int Range;
        int Threshold;
    } ranges[] = {{0x00, 1, 34267}, {0x01, 2, 39767}, {0x10, 3, 40767}, {0xFF, 4, 38767}};
    for (const auto &r : ranges) {
        for (int axis = 1; axis <= 3; ++axis) {
            TFamily5800 p;
            SetCurve(p, 1, r.Range, axis, 10.0f * r.Range + axis, 0, 0, 0);
            SetCurve(p, 2, r.Range, axis, 100.0f * r.Range + axis, 0, 0, 0);
            float at = 0, above = 0;
            EXPECT_EQ(p.CalculateField(r.Threshold, r.Gain, axis, &at), 0);
            EXPECT_EQ(p.CalculateField(r.Threshold + 1, r.Gain, axis, &above), 0);
            EXPECT_FLOAT_EQ(at, 10.0f * r.Range + axis) << "range " << r.Range << " axis " << axis;
            EXPECT_FLOAT_EQ(above, 100.0f * r.Range + axis) << "range " << r.Range << " axis " << axis;
        }
    }
}

TEST(Family5800, CalculateFieldRefusesBadGainsAndAxesWithoutWriting) {
    const struct {
        int Gain, Axis;
        StatusCode Status;
    } cases[] = {
        {0x02, 1, 12}, {0x11, 1, 12}, {-1, 1, 12},    {0x100, 1, 12},
        {0x00, 0, 11}, {0x00, 4, 11}, {0x00, -1, 11}, {0x00, 1000000, 11},
    };
    TFamily5800 p;
    for (int s = 1; s <= 2; ++s)
        for (int r = 1; r <= 4; ++r)
            for (int a = 1; a <= 3; ++a) SetCurve(p, s, r, a, 1, 1, 1, 1);
    for (const auto &c : cases) {
        float value = -99;
        EXPECT_EQ(p.CalculateField(50000, c.Gain, c.Axis, &value), c.Status) << c.Gain << " " << c.Axis;
        EXPECT_EQ(value, -99) << c.Gain << " " << c.Axis;
    }
}

TEST(Family5800, SFrameReading) {
    // Curves: value = 1 + ln(n/32767) on every axis, range and segment.
    const struct {
        const char *Name;
        const char *Frame;  // null: no reply
        StatusCode Status;
        float X, Y, Z;  // 5 means "left as before"
        int CX, CY, CZ;
        int GX, GY, GZ;
    } cases[] = {
        {"all at the floor", ":S7FFF7FFF7FFF000000 ", 0, 0, 0, 0, 0x7FFF, 0x7FFF, 0x7FFF, 0, 0, 0},
        {"twice the floor", ":SFFFE7FFF8000000110 ", 0, 1.6931472f, 0, 1.0000305f, 0xFFFE, 0x7FFF, 0x8000, 0, 1, 0x10},
        {"over range with values stored", ":SFFFF7FFFFFFEFF00FF ", 26, 1.6931624f, 0, 1.6931472f, 0xFFFF, 0x7FFF,
         0xFFFE, 0xFF, 0, 0xFF},
        {"battery failure", ":SFFFE7FFF7FFF000000F", 29, 1.6931472f, 0, 0, 0xFFFE, 0x7FFF, 0x7FFF, 0, 0, 0},
        {"over range before battery", ":SFFFF7FFF7FFF000000F", 26, 1.6931624f, 0, 0, 0xFFFF, 0x7FFF, 0x7FFF, 0, 0, 0},
        {"invalid Y gain", ":SFFFE7FFF7FFF000200 ", 12, 5, 5, 5, 0xFFFE, 0x7FFF, 0x7FFF, 0, 2, 0},
        {"lower-case digits", ":Sfffe7fff7fff0000ff ", 0, 1.6931472f, 0, 0, 0xFFFE, 0x7FFF, 0x7FFF, 0, 0, 0xFF},
        {"too short", ":SFFFE7FFF7FFF000000", 5, 5, 5, 5, 1, 2, 3, 4, 5, 6},
        {"no echo", ":XFFFE7FFF7FFF000000 ", 5, 5, 5, 5, 1, 2, 3, 4, 5, 6},
        {"no reply", nullptr, 9, 5, 5, 5, 1, 2, 3, 4, 5, 6},
    };
    for (const auto &c : cases) {
        Line5800<TFamily5800> f;
        for (int s = 1; s <= 2; ++s)
            for (int r = 1; r <= 4; ++r)
                for (int a = 1; a <= 3; ++a) SetCurve(f.Probe, s, r, a, 1, 1, 0, 0);
        f.Probe.FieldX = 5;
        f.Probe.FieldY = 5;
        f.Probe.FieldZ = 5;
        f.Probe.ConverterX = 1;
        f.Probe.ConverterY = 2;
        f.Probe.ConverterZ = 3;
        f.Probe.GainX = 4;
        f.Probe.GainY = 5;
        f.Probe.GainZ = 6;
        f.Probe.ResponseLog = "old";
        f.Script({c.Frame});
        EXPECT_EQ(f.Probe.ReadField(), c.Status) << c.Name;
        ASSERT_EQ(f.Line->Log.size(), 1u);
        EXPECT_EQ(f.Line->Log[0].Sent, "S\r");
        EXPECT_EQ(f.Line->Log[0].TimeoutMs, 300);
        EXPECT_FLOAT_EQ(f.Probe.FieldX.load(), c.X) << c.Name;
        EXPECT_FLOAT_EQ(f.Probe.FieldY.load(), c.Y) << c.Name;
        EXPECT_FLOAT_EQ(f.Probe.FieldZ.load(), c.Z) << c.Name;
        int x, y, z;
        f.Probe.AnalogConverter(&x, &y, &z);
        EXPECT_EQ((std::vector<int>{x, y, z}), (std::vector<int>{c.CX, c.CY, c.CZ})) << c.Name;
        f.Probe.Gain(&x, &y, &z);
        EXPECT_EQ((std::vector<int>{x, y, z}), (std::vector<int>{c.GX, c.GY, c.GZ})) << c.Name;
        EXPECT_TRUE(f.Probe.ResponseLog.Empty()) << c.Name;
    }
}

TEST(Family5800, SFrameValuesFollowTheUnits) {
    const struct {
        int Units;
        float Axis, Combined;
    } cases[] = {
        {1, 1.6931472f, 2.9326169f},                                              // root of the sum of squares
        {2, 1.6931472f * 1.6931472f / 3770, 3 * 1.6931472f * 1.6931472f / 3770},  // power density, summed
        {3, 1.6931472f * 1.6931472f, 3 * 1.6931472f * 1.6931472f},
    };
    for (const auto &c : cases) {
        Line5800<TFamily5800> f;
        for (int a = 1; a <= 3; ++a) SetCurve(f.Probe, 2, 1, a, 1, 1, 0, 0);
        ASSERT_EQ(f.Probe.SetUnits(c.Units), 0);
        f.Script({":SFFFEFFFEFFFE000000 "});
        EXPECT_EQ(f.Probe.ReadField(), 0);
        EXPECT_FLOAT_EQ(f.Probe.FieldY.load(), c.Axis) << c.Units;
        EXPECT_FLOAT_EQ(f.Probe.FieldCombined.load(), c.Combined) << c.Units;
    }
}

TEST(Family5800, InitializeStopsAtTheFirstFailingStep) {
    const std::string coefficients = CoefficientReply;
    const char *const battery = ":B5.000";
    const char *const temperature = ":TC 023";
    const struct {
        const char *Name;
        bool Variant;  // C and D read no coefficients
        std::vector<const char *> Replies;
        StatusCode Status;
        std::vector<std::string> Sent;
    } cases[] = {
        {"all steps", false, {Identity, coefficients.c_str(), battery, temperature}, 0, {"I\r", "M\r", "B\r", "TC\r"}},
        {"no identity", false, {nullptr}, 9, {"I\r"}},
        {"short coefficients", false, {Identity, ":M0000"}, 5, {"I\r", "M\r"}},
        {"no battery", false, {Identity, coefficients.c_str(), nullptr}, 9, {"I\r", "M\r", "B\r"}},
        {"bad temperature",
         false,
         {Identity, coefficients.c_str(), battery, ":XC 023"},
         5,
         {"I\r", "M\r", "B\r", "TC\r"}},
        {"variant: all steps", true, {Identity, battery, temperature}, 0, {"I\r", "B\r", "TC\r"}},
        {"variant: no battery", true, {Identity, nullptr}, 9, {"I\r", "B\r"}},
        {"variant: no temperature", true, {Identity, battery, nullptr}, 9, {"I\r", "B\r", "TC\r"}},
    };
    const std::vector<int32_t> fullTimeouts = {250, 1000, 250, 250};
    const std::vector<int32_t> variantTimeouts = {250, 250, 250};
    for (const auto &c : cases) {
        for (int kind = 0; kind < (c.Variant ? 2 : 1); ++kind) {
            std::unique_ptr<TFamily5800> probe;
            if (!c.Variant)
                probe = std::make_unique<TFamily5800>();
            else if (kind == 0)
                probe = std::make_unique<TFamily5800C>();
            else
                probe = std::make_unique<TFamily5800D>();
            auto channel = std::make_unique<TScriptedChannel>();
            TScriptedChannel *line = channel.get();
            for (const char *r : c.Replies) {
                if (r)
                    line->Reply(r);
                else
                    line->Silence();
            }
            probe->AttachChannel(std::move(channel));
            EXPECT_EQ(probe->Initialize(), c.Status) << c.Name << " " << kind;
            EXPECT_EQ(line->Sent(), c.Sent) << c.Name << " " << kind;
            const auto &timeouts = c.Variant ? variantTimeouts : fullTimeouts;
            EXPECT_EQ(line->Receives, std::vector<int32_t>(timeouts.begin(), timeouts.begin() + line->Receives.size()))
                << c.Name;
            if (c.Status == 0) {
                EXPECT_EQ(probe->Model.Get(), "E145");
                EXPECT_EQ(probe->Battery.load(), 50);
                EXPECT_EQ(probe->Temperature.load(), 23);
            }
        }
    }
}

TEST(Family5800, InitializeLoadsTheProbesCoefficients) {
    Line5800<TFamily5800> f;
    // Field i = 1 + i/100; the first four are range 1, segment 1, axis X.
    std::string text = ":M";
    for (int i = 0; i < 96; ++i) {
        char field[16];
        std::snprintf(field, sizeof field, "%07.5f", 1.0 + i / 100.0);
        text += TSerialProbesSCommand::LineToField(field);
    }
    ASSERT_EQ(text.size(), 770u);
    f.Script({Identity, text.c_str(), ":B6.000", ":TC 020"});
    ASSERT_EQ(f.Probe.Initialize(), 0);
    EXPECT_FLOAT_EQ(f.Probe.Coefficients[1][1][1][1].load(), 1.00f);
    EXPECT_FLOAT_EQ(f.Probe.Coefficients[4][1][1][1].load(), 1.03f);
    EXPECT_FLOAT_EQ(f.Probe.Coefficients[1][1][1][2].load(), 1.04f);
    EXPECT_FLOAT_EQ(f.Probe.Coefficients[4][2][4][3].load(), 1.95f);
    EXPECT_EQ(f.Probe.Battery.load(), 100);
}

TEST(Family5800, BatterySpansSixToFourVolts) {
    const struct {
        const char *Reply;
        int Percent;
    } cases[] = {{":B5.000", 50}, {":B4.000", 0}, {":B6.000", 100}, {":B3.500", 0}, {":B6.500", 100}, {":B4.500", 25}};
    for (const auto &c : cases) {
        Line5800<TFamily5800D> f;
        f.Script({c.Reply});
        EXPECT_EQ(f.Probe.ReadBattery(), 0) << c.Reply;
        EXPECT_EQ(f.Probe.Battery.load(), c.Percent) << c.Reply;
        EXPECT_EQ(f.Line->Log[0].Sent, "B\r");
        EXPECT_EQ(f.Line->Log[0].TimeoutMs, 250);
    }
    Line5800<TFamily5800> t;
    t.Script({":TC -05"});
    EXPECT_EQ(t.Probe.ReadTemperature(), 0);
    EXPECT_EQ(t.Probe.Temperature.load(), -5);
    EXPECT_EQ(t.Line->Log[0].TimeoutMs, 250);
}

TEST(Family5800, CombinedReadingOfTheCVariant) {
    const struct {
        const char *Reply;
        StatusCode Status;
        float Combined;
    } cases[] = {{":D45.6", 0, 45.6f}, {":D 100", 0, 100}, {":D45.67", 5, 7}, {":X45.6", 5, 7}, {nullptr, 9, 7}};
    for (const auto &c : cases) {
        Line5800<TFamily5800C> f;
        f.Probe.FieldX = 3;
        f.Probe.FieldCombined = 7;
        f.Probe.ResponseLog = "kept";
        f.Script({c.Reply});
        EXPECT_EQ(f.Probe.ReadField(), c.Status) << (c.Reply ? c.Reply : "(none)");
        EXPECT_FLOAT_EQ(f.Probe.FieldCombined.load(), c.Combined);
        EXPECT_FLOAT_EQ(f.Probe.FieldX.load(), 3);
        EXPECT_EQ(f.Probe.ResponseLog.Get(), "kept");
        EXPECT_EQ(f.Line->Log[0].Sent, "D1\r");
        EXPECT_EQ(f.Line->Log[0].TimeoutMs, 300);
        EXPECT_EQ(f.Probe.UnitsText.Get(), "%");
    }
}

TEST(Family5800, VariantsRefuseUnitsAndRange) {
    Line5800<TFamily5800C> c;
    Line5800<TFamily5800D> d;
    EXPECT_EQ(c.Probe.SetUnits(2), 21);
    EXPECT_EQ(c.Probe.SetRange(1), 21);
    EXPECT_EQ(d.Probe.SetUnits(1), 21);
    EXPECT_EQ(d.Probe.SetRange(0), 21);
    EXPECT_EQ(c.Probe.UnitsText.Get(), "%");
    EXPECT_TRUE(c.Line->Log.empty());
    EXPECT_TRUE(d.Line->Log.empty());
    float f = 0;
    EXPECT_EQ(c.Probe.LoadCorrectionFactors(nullptr, 0), 33);
    EXPECT_EQ(d.Probe.CorrectionFrequency(1.0f), 33);
    EXPECT_EQ(TFamily5800().CorrectionFrequency(1.0f), 33);
    EXPECT_EQ(c.Probe.CalculateField(0x7FFF, 0, 1, &f), 0);
    EXPECT_EQ(d.Probe.ZeroProbe(), 21);
}

TEST(Family5800, UnitsTagsOfTheDVariant) {
    const std::string sup(1, static_cast<char>(0xB2));
    const struct {
        const char *Tag;
        std::string Text;
    } cases[] = {
        {" V ", "V/m"},
        {"MW2", "mW/cm" + sup},
        {" V2", "(V/m)" + sup},
        {"MA ", "mA/m"},
        {" A ", "A/m"},
        {"MA2", "m(A/m)" + sup},
        {" W2", "W/m" + sup},
        {"UW2", "uW/cm" + sup},
        {"KV ", ""},
        {"mw2", ""},
        {"   ", ""},
    };
    for (const auto &c : cases) {
        Line5800<TFamily5800D> f;
        f.Script({(std::string(":D12.34") + c.Tag).c_str()});
        EXPECT_EQ(f.Probe.ReadField(), 0) << c.Tag;
        EXPECT_EQ(f.Probe.UnitsText.Get(), c.Text) << c.Tag;
        EXPECT_STREQ(f.Probe.UnitsTag, c.Tag);
        EXPECT_FLOAT_EQ(f.Probe.FieldCombined.load(), 12.34f) << c.Tag;
        EXPECT_EQ(f.Line->Log[0].Sent, "D1\r");
        EXPECT_EQ(f.Line->Log[0].TimeoutMs, 300);
    }
}

TEST(Family5800, DVariantChangesUnitsOnlyWhenTheTagChanges) {
    Line5800<TFamily5800D> f;
    f.Script({":D 1.00MW2", ":D 2.00MW2", ":D 3.00 V ", ":D 4.00XYZ", ":D 5.0MW2", nullptr});
    const std::string mw = "mW/cm" + std::string(1, static_cast<char>(0xB2));
    EXPECT_EQ(f.Probe.ReadField(), 0);
    EXPECT_EQ(f.Probe.UnitsText.Get(), mw);
    f.Probe.UnitsText = "marker";  // an unchanged tag must leave the text alone
    EXPECT_EQ(f.Probe.ReadField(), 0);
    EXPECT_EQ(f.Probe.UnitsText.Get(), "marker");
    EXPECT_FLOAT_EQ(f.Probe.FieldCombined.load(), 2.0f);
    EXPECT_EQ(f.Probe.ReadField(), 0);
    EXPECT_EQ(f.Probe.UnitsText.Get(), "V/m");
    EXPECT_EQ(f.Probe.ReadField(), 0);
    EXPECT_EQ(f.Probe.UnitsText.Get(), "");
    EXPECT_EQ(f.Probe.ReadField(), 5);  // 9 characters
    EXPECT_STREQ(f.Probe.UnitsTag, "XYZ");
    EXPECT_EQ(f.Probe.ReadField(), 9);
    EXPECT_FLOAT_EQ(f.Probe.FieldCombined.load(), 4.0f);
}

TEST(Family5800, PeakedAxisFromGainsOrFromValues) {
    // Gains favour X, values favour Z: the family follows the gains, the D
    // variant the values.
    TFamily5800 family;
    TFamily5800D d;
    for (TFamily5800 *p : {&family, static_cast<TFamily5800 *>(&d)}) {
        p->GainX = 0xFF;
        p->GainY = 0x00;
        p->GainZ = 0x01;
        p->FieldX = 1;
        p->FieldY = 2;
        p->FieldZ = 3;
    }
    int axis = 0;
    EXPECT_EQ(family.FindPeakedAxis(&axis), 0);
    EXPECT_EQ(axis, 1);
    EXPECT_EQ(d.FindPeakedAxis(&axis), 0);
    EXPECT_EQ(axis, 3);
}
