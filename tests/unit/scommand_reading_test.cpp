// S-frame decoding, units, ranges and the queries answered from gain codes.
#include <gtest/gtest.h>

#include <cmath>

#include "TFamily8310.h"
#include "scommand_fixture.h"

using namespace scommand;

namespace {

// A family with 16-bit readings and no axis factors; readings convert to
// themselves so the steps after the rule are seen directly.
class TWideFamily : public TSerialProbesSCommand {
public:
    explicit TWideFamily(int = 0) {
        Frame.Width = 4;
        Frame.Length = 21;
        Frame.TimeoutMs = 300;
        Frame.OverRangeLimit = 0xFFFF;
        Frame.BatteryFlagPosition = 20;
        Frame.AppliesAxisFactors = false;
    }
    float ConvertReading(int32_t reading, int, int) const override { return static_cast<float>(reading); }
};

std::string Frame16(int x, int y, int z, int gx, int gy, int gz, char battery = ' ') {
    return ":S" + Hex(x, 4) + Hex(y, 4) + Hex(z, 4) + Hex(gx, 2) + Hex(gy, 2) + Hex(gz, 2) + battery;
}

// An 8310 probe whose readings convert to themselves.
struct Identity8310 : OnLine<TFamily8310> {
    Identity8310() {
        std::string text = CoefficientText(3, Identity);
        P->UseFileCoefficients(&text[0], static_cast<int>(text.size()));
    }
};

void SetFields(TProbeBase &p, float value) {
    p.FieldX = value;
    p.FieldY = value;
    p.FieldZ = value;
    p.FieldCombined = value;
}

}  // namespace

TEST(SCommandGainCodes, EachCodeNamesItsRangeAndOthersAreInvalid) {
    const struct {
        int32_t Code;
        StatusCode Status;
        int Range;
    } cases[] = {
        {0x00, 0, 1},   {0x01, 0, 2},   {0x10, 0, 3}, {0xFF, 0, 4},    {0x02, 12, -1},
        {0x11, 12, -1}, {0xFE, 12, -1}, {-1, 12, -1}, {0x100, 12, -1},
    };
    for (const auto &c : cases) {
        int range = -1;
        EXPECT_EQ(TSerialProbesSCommand::RangeFromGainCode(c.Code, range), c.Status) << c.Code;
        EXPECT_EQ(range, c.Range) << c.Code;
    }
}

TEST(SCommandDecoding, StatusesAndWhatEachLeavesStored) {
    const struct {
        const char *Name;
        std::string Frame;
        StatusCode Status;
        bool FieldsUpdated;
    } cases[] = {
        {"all below the limit", Frame12(0xFFE, 0xFFE, 0xFFE, 0x00, 0x01, 0xFF), 0, true},
        {"X at the limit", Frame12(0xFFF, 5, 6, 0x00, 0x00, 0x00), 26, true},
        {"Z at the limit", Frame12(4, 5, 0xFFF, 0x00, 0x00, 0x00), 26, true},
        {"battery failure", Frame12(4, 5, 6, 0x10, 0x10, 0x10, 'F'), 29, true},
        {"over range before battery", Frame12(0xFFF, 5, 6, 0x00, 0x00, 0x00, 'F'), 26, true},
        {"lower-case f is a good battery", Frame12(4, 5, 6, 0x00, 0x00, 0x00, 'f'), 0, true},
        {"invalid Y gain", Frame12(4, 5, 6, 0x00, 0x02, 0x00), 12, false},
        {"invalid Z gain with battery failure", Frame12(4, 5, 6, 0x00, 0x00, 0x33, 'F'), 12, false},
    };
    for (const auto &c : cases) {
        Identity8310 probe;
        SetFields(*probe.P, -7.0f);
        probe.Reply(c.Frame);
        EXPECT_EQ(probe.P->ReadSFrame(), c.Status) << c.Name;
        // Readings and gain codes of the frame are kept whatever the status.
        int x, y, z, gx, gy, gz;
        probe.P->AnalogConverter(&x, &y, &z);
        probe.P->Gain(&gx, &gy, &gz);
        EXPECT_EQ(Frame12(x, y, z, gx, gy, gz, c.Frame[17]), c.Frame) << c.Name;
        if (c.FieldsUpdated) {
            EXPECT_EQ(probe.P->FieldX.load(), static_cast<float>(x)) << c.Name;
            EXPECT_EQ(probe.P->FieldZ.load(), static_cast<float>(z)) << c.Name;
            EXPECT_FLOAT_EQ(probe.P->FieldCombined.load(), std::sqrt(float(x * x + y * y + z * z))) << c.Name;
        } else {
            EXPECT_EQ(probe.P->FieldX.load(), -7.0f) << c.Name;
            EXPECT_EQ(probe.P->FieldCombined.load(), -7.0f) << c.Name;
        }
        EXPECT_EQ(probe.Sent(), std::vector<std::string>{"S\r"});
        EXPECT_EQ(probe.Timeouts(), std::vector<int>{201});
    }
}

TEST(SCommandDecoding, StepsRunClampThenAxisFactorsThenUnitsThenCombined) {
    // Offsets of -10 make a reading of 4 convert to -6 and 15 to 5.
    const auto offset = [](int t, int, int, int) { return t == 1 ? -10.0 : 1.0; };
    const struct {
        const char *Name;
        int Units;
        float Factor;
        float X, Y, Combined;
    } cases[] = {
        // A negative value is clamped before the factor can turn it around.
        {"clamp before factor", 1, -1.0f, 0.0f, -5.0f, 5.0f},
        // The factor scales the field before it is squared.
        {"factor before squaring", 3, 2.0f, 0.0f, 100.0f, 100.0f},
        {"factor before power density", 2, 2.0f, 0.0f, float(100.0L / 3770.0L), float(100.0L / 3770.0L)},
    };
    for (const auto &c : cases) {
        OnLine<TFamily8310> probe;
        std::string text = CoefficientText(3, offset);
        probe.P->UseFileCoefficients(&text[0], static_cast<int>(text.size()));
        ASSERT_EQ(probe.P->SetUnits(c.Units), 0);
        probe.P->AxisFactorX = probe.P->AxisFactorY = probe.P->AxisFactorZ = c.Factor;
        probe.Reply(Frame12(4, 15, 0, 0x00, 0x00, 0x00));
        EXPECT_EQ(probe.P->ReadSFrame(), 0) << c.Name;
        EXPECT_FLOAT_EQ(probe.P->FieldX.load(), c.X) << c.Name;
        EXPECT_FLOAT_EQ(probe.P->FieldY.load(), c.Y) << c.Name;
        EXPECT_FLOAT_EQ(probe.P->FieldCombined.load(), c.Combined) << c.Name;
    }
}

TEST(SCommandDecoding, FamilyFrameParametersSetWidthLimitBatteryAndFactors) {
    OnLine<TWideFamily> probe;
    probe.P->AxisFactorX = 3.0f;  // not applied by this family
    probe.Reply(Frame16(0x1234, 0xFFFE, 0x0FFF, 0x00, 0x01, 0x10));
    EXPECT_EQ(probe.P->ReadSFrame(), 0);
    EXPECT_EQ(probe.P->FieldX.load(), float(0x1234));
    EXPECT_EQ(probe.P->FieldY.load(), float(0xFFFE));
    probe.Reply(Frame16(1, 0xFFFF, 2, 0x00, 0x00, 0x00));
    EXPECT_EQ(probe.P->ReadSFrame(), 26);
    probe.Reply(Frame16(1, 2, 3, 0x00, 0x00, 0x00, 'F'));
    EXPECT_EQ(probe.P->ReadSFrame(), 29);
    probe.Reply(Frame12(1, 2, 3, 0, 0, 0));  // an 18-character frame is too short here
    EXPECT_EQ(probe.P->ReadSFrame(), 5);
    EXPECT_EQ(probe.Timeouts(), (std::vector<int>{300, 300, 300, 300}));
}

TEST(SCommandDecoding, ReplyFailuresAreTransactStatuses) {
    const struct {
        bool Silent;
        std::string Reply;
        StatusCode Status;
    } cases[] = {
        {true, "", 9},
        {false, Frame12(1, 2, 3, 0, 0, 0).substr(0, 17), 5},
        {false, "xD" + Frame12(1, 2, 3, 0, 0, 0).substr(2), 5},
    };
    for (const auto &c : cases) {
        Identity8310 probe;
        SetFields(*probe.P, 3.0f);
        c.Silent ? probe.Silence() : probe.Reply(c.Reply);
        EXPECT_EQ(probe.P->ReadSFrame(), c.Status) << c.Reply;
        EXPECT_EQ(probe.P->FieldX.load(), 3.0f);
    }
}

TEST(SCommandUnits, CodesSetTextSumAndConversion) {
    const struct {
        int Code;
        StatusCode Status;
        std::string Text;
        uint8_t Sum;
        float Axis, Combined;
    } cases[] = {
        {1, 0, "V/m", 0, 10.0f, float(std::sqrt(300.0))},
        {2, 0, "mW/cm\xB2", 1, float(100.0L / 3770.0L), 0.0795756f},
        {3, 0, "(V/m)\xB2", 1, 100.0f, 300.0f},
        {0, 11, "V/m", 0, 10.0f, float(std::sqrt(300.0))},
        {4, 11, "V/m", 0, 10.0f, float(std::sqrt(300.0))},
        {-1, 11, "V/m", 0, 10.0f, float(std::sqrt(300.0))},
    };
    for (const auto &c : cases) {
        Identity8310 probe;
        EXPECT_EQ(probe.P->SetUnits(c.Code), c.Status) << c.Code;
        EXPECT_EQ(probe.P->UnitsText.Get(), c.Text) << c.Code;
        EXPECT_EQ(probe.P->SumAxes.load(), c.Sum) << c.Code;
        EXPECT_EQ(probe.P->UnitsCode.load(), c.Status ? 1 : c.Code) << c.Code;
        probe.Reply(Frame12(10, 10, 10, 0, 0, 0));
        EXPECT_EQ(probe.P->ReadSFrame(), 0);
        EXPECT_FLOAT_EQ(probe.P->FieldX.load(), c.Axis) << c.Code;
        EXPECT_FLOAT_EQ(probe.P->FieldZ.load(), c.Axis) << c.Code;
        EXPECT_NEAR(probe.P->FieldCombined.load(), c.Combined, 1e-6) << c.Code;
    }
}

TEST(SCommandRange, EachRangeSendsItsCommandAndLogsTheReply) {
    const struct {
        int Range;
        const char *Command;
        StatusCode Status;
    } cases[] = {
        {0, "Q\r", 0},       {1, "G000000\r", 0}, {2, "G010101\r", 0}, {3, "G101010\r", 0},
        {4, "GFFFFFF\r", 0}, {5, nullptr, 11},    {-1, nullptr, 11},
    };
    for (const auto &c : cases) {
        OnLine<TFamily8310> probe;
        probe.P->Range = 3;
        probe.P->ResponseLog = "before|";
        probe.Reply(":G");
        EXPECT_EQ(probe.P->SetRange(c.Range), c.Status) << c.Range;
        if (!c.Command) {
            EXPECT_TRUE(probe.Sent().empty()) << c.Range;
            EXPECT_EQ(probe.P->Range.load(), 3);
            continue;
        }
        EXPECT_EQ(probe.Sent(), std::vector<std::string>{c.Command});
        EXPECT_EQ(probe.Timeouts(), std::vector<int>{200});
        EXPECT_EQ(probe.Pauses.Pauses, std::vector<uint32_t>{50});
        EXPECT_EQ(probe.P->ResponseLog.Get(), "before|:G");
        EXPECT_EQ(probe.P->Range.load(), c.Range == 0 ? 0 : 3) << c.Range;
    }
}

TEST(SCommandRange, NoReplyIsNineAndNoLineSendsNothing) {
    OnLine<TFamily8310> probe;
    probe.Silence();
    EXPECT_EQ(probe.P->SetRange(1), 9);
    TFamily8310 unconnected;
    EXPECT_EQ(unconnected.SetRange(1), 9);
}

TEST(SCommandQueries, PeakedAxisComparesGainsThenReadings) {
    const struct {
        int Gx, Gy, Gz, X, Y, Z;
        int Axis;
    } cases[] = {
        {0x10, 0x10, 0x01, 500, 700, 900, 2}, {0x00, 0x00, 0x00, 5, 5, 5, 1}, {0x00, 0x01, 0x10, 9, 5, 1, 3},
        {0xFF, 0x10, 0x10, 1, 900, 900, 1},   {0x01, 0x01, 0x01, 3, 3, 4, 3}, {0x01, 0x01, 0x01, 3, 4, 4, 2},
        {0x00, 0xFF, 0xFF, 9, 2, 2, 2},
    };
    for (const auto &c : cases) {
        Identity8310 probe;
        probe.Reply(Frame12(c.X, c.Y, c.Z, c.Gx, c.Gy, c.Gz));
        probe.P->ReadSFrame();
        int axis = 0;
        EXPECT_EQ(probe.P->FindPeakedAxis(&axis), 0);
        EXPECT_EQ(axis, c.Axis) << c.Gx << ' ' << c.Gy << ' ' << c.Gz << ' ' << c.X << ' ' << c.Y << ' ' << c.Z;
    }
}

TEST(SCommandQueries, QueryRangeReportsRangesAndAutomaticFlag) {
    const struct {
        int Gx, Gy, Gz;
        uint8_t Range;
        StatusCode Status;
        int X, Y, Z, Auto;
    } cases[] = {
        {0x00, 0x01, 0x10, 0, 0, 1, 2, 3, 1},
        {0xFF, 0xFF, 0x00, 2, 0, 4, 4, 1, 0},
        {0x00, 0x02, 0xFF, 0, 12, 1, 12, 4, -5},
        {0x20, 0x00, 0x00, 0, 12, 12, 1, 1, -5},
    };
    for (const auto &c : cases) {
        Identity8310 probe;
        probe.Reply(Frame12(1, 1, 1, c.Gx, c.Gy, c.Gz));
        probe.P->ReadSFrame();
        probe.P->Range = c.Range;
        int x = 0, y = 0, z = 0, automatic = -5;
        EXPECT_EQ(probe.P->QueryRange(&x, &y, &z, &automatic), c.Status);
        EXPECT_EQ((std::vector<int>{x, y, z, automatic}), (std::vector<int>{c.X, c.Y, c.Z, c.Auto}));
    }
}

TEST(SCommandCalibrated, D3ReadsDecimalFieldsWithFactorsAndUnits) {
    const struct {
        int Units;
        float Factor;
        float X, Y, Z, Combined;
    } cases[] = {
        {1, 1.0f, 1.5f, 20.0f, 0.0f, float(std::sqrt(1.5 * 1.5 + 400.0))},
        {1, 2.0f, 3.0f, 40.0f, 0.0f, float(std::sqrt(9.0 + 1600.0))},
        {3, 2.0f, 9.0f, 1600.0f, 0.0f, 1609.0f},
    };
    for (const auto &c : cases) {
        OnLine<TFamily8310> probe;
        probe.P->SetUnits(c.Units);
        probe.P->AxisFactorX = probe.P->AxisFactorY = probe.P->AxisFactorZ = c.Factor;
        probe.P->ResponseLog = "old";
        probe.Reply(":D001.5020.0  abcx");
        EXPECT_EQ(probe.P->ReadCalibratedField(), 0);
        EXPECT_EQ(probe.Sent(), std::vector<std::string>{"D3\r"});
        EXPECT_EQ(probe.Timeouts(), std::vector<int>{201});
        EXPECT_FLOAT_EQ(probe.P->FieldX.load(), c.X);
        EXPECT_FLOAT_EQ(probe.P->FieldY.load(), c.Y);
        EXPECT_FLOAT_EQ(probe.P->FieldZ.load(), c.Z);
        EXPECT_FLOAT_EQ(probe.P->FieldCombined.load(), c.Combined);
        EXPECT_EQ(probe.P->ResponseLog.Get(), "");
    }
}

TEST(SCommandCalibrated, D3DoesNotClampAndReportsTransactFailures) {
    OnLine<TFamily8310> probe;
    probe.Reply(":D-0012000000000x");  // 17 characters
    EXPECT_EQ(probe.P->ReadCalibratedField(), 5);
    probe.Reply(":D-00010002000003x");
    EXPECT_EQ(probe.P->ReadCalibratedField(), 0);
    EXPECT_FLOAT_EQ(probe.P->FieldX.load(), -1.0f);
    probe.Silence();
    EXPECT_EQ(probe.P->ReadCalibratedField(), 9);
    EXPECT_FLOAT_EQ(probe.P->FieldX.load(), -1.0f);
}
