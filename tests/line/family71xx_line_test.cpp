// The 71xx series through the exports, against every emulated model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EmuLine.h"
#include "ZELProbe.h"

namespace {

struct Probe {
    ProbeHandle Handle = nullptr;
    int Status = -1;
    Probe(const std::string &connection, const char *label) {
        Status = ZEL_CreateProbe(label, &Handle, connection.c_str(), label);
    }
    ~Probe() {
        if (Handle) ZEL_RemoveProbe(Handle);
    }
};

std::string Text(int(ZEL_CALL *get)(ProbeHandle, char *, int), ProbeHandle h) {
    char buffer[128] = {};
    get(h, buffer, sizeof buffer);
    return buffer;
}

struct Reading {
    int Status;
    float X, Y, Z, Combined;
};
Reading Read(ProbeHandle h) {
    Reading r{};
    r.Status = ZEL_ReadFieldSynchronous(h, &r.X, &r.Y, &r.Z, &r.Combined);
    return r;
}

std::vector<int> Ranges(ProbeHandle h) {
    int x = 0, y = 0, z = 0, a = -1;
    EXPECT_EQ(ZEL_QueryRange(h, &x, &y, &z, &a), 0);
    return {x, y, z, a};
}

// A frame value carries five characters: three decimals below 10, two below
// 100, and so on.
float Resolution(float value) {
    float ulp = 0.001f;
    for (float limit = 10; std::fabs(value) >= limit && ulp < 1; limit *= 10) ulp *= 10;
    return 0.5f * ulp + 1e-6f * std::fabs(value);
}

std::size_t Count(const std::vector<std::string> &commands, const std::string &command) {
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

std::string Set(EmuLine &line, const std::string &setting, ProbeHandle via = nullptr) {
    return line.Command("set " + setting, via);
}

}  // namespace

TEST(Family71xxLine, SurveyOnEveryModelNamesItsModel) {
    const struct {
        const char *Name, *Label, *Model;
    } cases[] = {
        {"7112", "QV-71xx", "QV-7112"},         {"7124CH", "QV-71xx", "QV-7124 CH"},
        {"7124GRE", "QV-71xx", "QV-7124 GRE"},  {"7124HCH", "QV-71xx", "QV-7124 HCH"},
        {"7124HSE", "QV-71xx", "QV-7124 HSE"},  {"7124LFH", "QV-71xx", "QV-7124 LFH"},
        {"7124MSE", "QV-71xx", "QV-7124 MSE"},  {"7124STE", "QV-71xx", "QV-7124 STE"},
        {"7143", "QV-71xx", "QV-7143"},         {"7140", "QV-71xx", "QV-7140/7145"},
        {"7146", "QV-71xx", "QV-7146"},         {"7147", "QV-71xx", "QV-7147"},
        {"1960", "QV-71xx", "QV-1960"},         {"1975", "QV-71xx", "QV-1975"},
        {"7140", "QV-71xx MS", "QV-7140/7145"}, {"7146", "QV-71xx MS", "QV-7146"},
        {"7147", "QV-71xx MS", "QV-7147"},      {"1960", "QV-1960", "QV-1960"},
        {"1975", "QV-1975", "QV-1975"},
    };
    for (const auto &c : cases) {
        EmuLine line(c.Name);
        ASSERT_TRUE(line.Ok()) << line.Problem();
        Probe probe(line.Connection(), c.Label);
        ASSERT_EQ(probe.Status, 0) << c.Name << " as " << c.Label;
        EXPECT_EQ(Text(ZEL_Model, probe.Handle), c.Model) << c.Name << " as " << c.Label;
    }
}

TEST(Family71xxLine, AutomaticRangingSettlesOnEachAxisOwnRange) {
    EmuLine line("7124HSE");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    ASSERT_EQ(Set(line, "field 0.5 2 20").substr(0, 2), "OK");
    Probe probe(line.Connection(), "QV-71xx");
    ASSERT_EQ(probe.Status, 0);
    const ProbeHandle h = probe.Handle;

    Reading r = Read(h);
    EXPECT_EQ(r.Status, 0);
    EXPECT_NEAR(r.X, 0.5f, Resolution(0.5f));
    EXPECT_NEAR(r.Y, 2.0f, Resolution(2.0f));
    EXPECT_NEAR(r.Z, 20.0f, Resolution(20.0f));
    EXPECT_NEAR(r.Combined, std::sqrt(0.25f + 4 + 400), 0.01f);
    EXPECT_EQ(Ranges(h), (std::vector<int>{1, 2, 4, 1}));
    EXPECT_EQ(Text(ZEL_GetUnitsString, h), "V/m");

    // Up on X, down on Y and Z, each from the range it kept.
    ASSERT_EQ(Set(line, "field 20 0.5 2", h).substr(0, 2), "OK");
    r = Read(h);
    EXPECT_EQ(r.Status, 0);
    EXPECT_NEAR(r.X, 20.0f, Resolution(20.0f));
    EXPECT_NEAR(r.Y, 0.5f, Resolution(0.5f));
    EXPECT_NEAR(r.Z, 2.0f, Resolution(2.0f));
    EXPECT_EQ(Ranges(h), (std::vector<int>{4, 1, 2, 1}));
    int g[3] = {};
    EXPECT_EQ(ZEL_Gain(h, &g[0], &g[1], &g[2]), 0);
    EXPECT_EQ((std::vector<int>{g[0], g[1], g[2]}), (std::vector<int>{4, 1, 2}));
    int n[3] = {};
    EXPECT_EQ(ZEL_AnalogConverter(h, &n[0], &n[1], &n[2]), 0);
    EXPECT_EQ(n[1], 500);  // 0.5 of range 1's top, as 999ths

    // Above the top range.
    ASSERT_EQ(Set(line, "field 40 0.5 2", h).substr(0, 2), "OK");
    EXPECT_EQ(Read(h).Status, 26);
}

TEST(Family71xxLine, FixedRangeReportsUnderAndOverRange) {
    EmuLine line("7124HSE");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    ASSERT_EQ(Set(line, "field 5 5 5").substr(0, 2), "OK");
    Probe probe(line.Connection(), "QV-71xx");
    ASSERT_EQ(probe.Status, 0);
    const ProbeHandle h = probe.Handle;

    ASSERT_EQ(ZEL_SetRange(h, 3), 0);
    EXPECT_EQ(Ranges(h), (std::vector<int>{3, 3, 3, 0}));
    Reading r = Read(h);
    EXPECT_EQ(r.Status, 0);
    EXPECT_NEAR(r.Y, 5.0f, Resolution(5.0f));

    const struct {
        const char *Field;
        int Status;
    } cases[] = {{"field 1 1 1", 27}, {"field 1 1 5", 0}, {"field 12 5 5", 26}, {"field 5 5 5", 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(Set(line, c.Field, h).substr(0, 2), "OK");
        EXPECT_EQ(Read(h).Status, c.Status) << c.Field;
        EXPECT_EQ(Ranges(h), (std::vector<int>{3, 3, 3, 0})) << c.Field;
    }
    EXPECT_EQ(ZEL_SetRange(h, 5), 11);
    EXPECT_EQ(ZEL_SetRange(h, 0), 0);
    ASSERT_EQ(Set(line, "field 1 1 1", h).substr(0, 2), "OK");
    EXPECT_EQ(Read(h).Status, 0);
    EXPECT_EQ(Ranges(h), (std::vector<int>{2, 2, 2, 1}));
}

TEST(Family71xxLine, UnitsTextFollowsTheNextFrame) {
    EmuLine line("7124HSE");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    ASSERT_EQ(Set(line, "field 2 3 4").substr(0, 2), "OK");
    Probe probe(line.Connection(), "QV-71xx");
    ASSERT_EQ(probe.Status, 0);
    const ProbeHandle h = probe.Handle;
    ASSERT_EQ(Read(h).Status, 0);
    EXPECT_EQ(Text(ZEL_GetUnitsString, h), "V/m");

    ASSERT_EQ(ZEL_SetUnits(h, 2), 0);
    EXPECT_EQ(Text(ZEL_GetUnitsString, h), "V/m");
    Reading r = Read(h);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(Text(ZEL_GetUnitsString, h), "(V/m)\xB2");
    EXPECT_NEAR(r.X, 4.0f, Resolution(4.0f));
    EXPECT_NEAR(r.Y, 9.0f, Resolution(9.0f));
    EXPECT_NEAR(r.Z, 16.0f, Resolution(16.0f));
    // Squared units add up.
    EXPECT_NEAR(r.Combined, 29.0f, 0.01f);

    EXPECT_EQ(ZEL_SetUnits(h, 4), 11);
    ASSERT_EQ(ZEL_SetUnits(h, 1), 0);
    r = Read(h);
    EXPECT_EQ(Text(ZEL_GetUnitsString, h), "V/m");
    EXPECT_NEAR(r.Combined, std::sqrt(29.0f), 0.01f);
}

TEST(Family71xxLine, PowerDensityOfAMagneticProbe) {
    EmuLine line("7124LFH");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    // 2 A/m is 150.8 mW/cm2 on each axis.
    ASSERT_EQ(Set(line, "field 2 2 2").substr(0, 2), "OK");
    Probe probe(line.Connection(), "QV-71xx");
    ASSERT_EQ(probe.Status, 0);
    ASSERT_EQ(ZEL_SetUnits(probe.Handle, 3), 0);
    const Reading r = Read(probe.Handle);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(Text(ZEL_GetUnitsString, probe.Handle), "mW/cm\xB2");
    EXPECT_NEAR(r.X, 150.8f, Resolution(150.8f));
    EXPECT_NEAR(r.Combined, 3 * 150.8f, 0.2f);
}

TEST(Family71xxLine, ZeroRemovesTheProbesOffset) {
    EmuLine line("7124HSE");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    ASSERT_EQ(Set(line, "field 2 2 2").substr(0, 2), "OK");
    ASSERT_EQ(Set(line, "offset 1 1 1").substr(0, 2), "OK");
    Probe probe(line.Connection(), "QV-71xx");
    ASSERT_EQ(probe.Status, 0);
    EXPECT_NEAR(Read(probe.Handle).X, 3.0f, Resolution(3.0f));
    EXPECT_EQ(ZEL_ZeroProbe(probe.Handle), 0);
    EXPECT_NEAR(Read(probe.Handle).X, 2.0f, Resolution(2.0f));
    EXPECT_EQ(Count(line.Commands(0, probe.Handle), "Z\r"), 1u);
}

TEST(Family71xxLine, BatteryAndTemperature) {
    const struct {
        const char *Name, *Label, *Volts;
        int Percent;
    } cases[] = {{"7124HSE", "QV-71xx", "3.95", 75}, {"1975", "QV-1975", "3.8", 49}, {"1960", "QV-1960", "13.0", 50}};
    for (const auto &c : cases) {
        EmuLine line(c.Name);
        ASSERT_TRUE(line.Ok()) << line.Problem();
        ASSERT_EQ(Set(line, std::string("battery ") + c.Volts).substr(0, 2), "OK");
        ASSERT_EQ(Set(line, "temperature 31").substr(0, 2), "OK");
        Probe probe(line.Connection(), c.Label);
        ASSERT_EQ(probe.Status, 0) << c.Name;
        int percent = -1, celsius = -100;
        EXPECT_EQ(ZEL_ReadBatterySynchronous(probe.Handle, &percent), 0) << c.Name;
        EXPECT_EQ(percent, c.Percent) << c.Name;
        EXPECT_EQ(ZEL_ReadTemperatureSynchronous(probe.Handle, &celsius), 0) << c.Name;
        EXPECT_EQ(celsius, 31) << c.Name;
    }
}

TEST(Family71xxLine, SingleReadingClassWithTheHostsAxes) {
    EmuLine line("7124HSE");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    ASSERT_EQ(Set(line, "field 1 3 2").substr(0, 2), "OK");
    Probe probe(line.Connection(), "QV-71xx MS");
    ASSERT_EQ(probe.Status, 0);
    const ProbeHandle h = probe.Handle;

    int mask = -1;
    EXPECT_EQ(ZEL_AxisEnableStatus(h, &mask), 0);
    EXPECT_EQ(mask, 7);
    Reading r = Read(h);
    EXPECT_EQ(r.Status, 0);
    EXPECT_NEAR(r.Combined, std::sqrt(14.0f), Resolution(3.742f));
    EXPECT_EQ(r.Y, 0.0f);

    ASSERT_EQ(ZEL_AxisEnable(h, 2), 0);
    EXPECT_EQ(ZEL_AxisEnableStatus(h, &mask), 0);
    EXPECT_EQ(mask, 2);
    r = Read(h);
    EXPECT_EQ(r.Status, 0);
    EXPECT_NEAR(r.Combined, 3.0f, Resolution(3.0f));
    EXPECT_NEAR(r.Y, 3.0f, Resolution(3.0f));
    EXPECT_EQ(r.X, 0.0f);

    int axis = 0;
    EXPECT_EQ(ZEL_FindPeakedAxis(h, &axis), 0);
    EXPECT_EQ(axis, 2);
    const auto commands = line.Commands(0, h);
    ASSERT_FALSE(commands.empty());
    // The three-axis reading ends with Z alone; the host's Y comes back.
    EXPECT_EQ(commands.back(), "ADED\r");
    EXPECT_EQ(ZEL_AxisEnableStatus(h, &mask), 0);
    EXPECT_EQ(mask, 2);
}

TEST(Family71xxLine, SingleAxisModelsRefuseAxisOperations) {
    const struct {
        const char *Name, *Label, *Units;
        const char *Field;
        float Combined, Tolerance;  // half the frame's last digit, scaled
    } cases[] = {
        {"7146", "QV-71xx MS", "V/m", "field 30 0 40", 50.0f, 0.005f},
        {"7147", "QV-71xx MS", "A/m", "field 0.3 0 0.4", 0.5f, 0.0005f},
        {"1975", "QV-1975", "mA", "field 5 0 0", 5.0f, 0.0005f},
        {"1960", "QV-1960", "V/m", "field 2500 0 0", 2500.0f, 0.5f},
    };
    for (const auto &c : cases) {
        EmuLine line(c.Name);
        ASSERT_TRUE(line.Ok()) << line.Problem();
        ASSERT_EQ(Set(line, c.Field).substr(0, 2), "OK");
        Probe probe(line.Connection(), c.Label);
        ASSERT_EQ(probe.Status, 0) << c.Name;
        const ProbeHandle h = probe.Handle;
        int mask = -1, axis = -1;
        EXPECT_EQ(ZEL_AxisEnable(h, 2), 28) << c.Name;
        EXPECT_EQ(ZEL_AxisEnableStatus(h, &mask), 28) << c.Name;
        EXPECT_EQ(mask, 7) << c.Name;
        EXPECT_EQ(ZEL_FindPeakedAxis(h, &axis), 28) << c.Name;
        const Reading r = Read(h);
        EXPECT_EQ(r.Status, 0) << c.Name;
        EXPECT_NEAR(r.Combined, c.Combined, c.Tolerance) << c.Name;
        EXPECT_EQ(Text(ZEL_GetUnitsString, h), c.Units) << c.Name;
    }
}

TEST(Family71xxLine, LongFrameModelsHaveAFifthRange) {
    EmuLine line("1975");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    ASSERT_EQ(Set(line, "field 400 0 0").substr(0, 2), "OK");
    Probe probe(line.Connection(), "QV-1975");
    ASSERT_EQ(probe.Status, 0);
    const ProbeHandle h = probe.Handle;
    // Automatic ranging climbs to range 5, counted in A.
    Reading r = Read(h);
    EXPECT_EQ(r.Status, 0);
    EXPECT_NEAR(r.Combined, 400.0f, 0.5f);
    ASSERT_EQ(ZEL_SetRange(h, 5), 0);
    EXPECT_EQ(Ranges(h), (std::vector<int>{5, 5, 5, 0}));
    r = Read(h);
    EXPECT_EQ(r.Status, 0);
    EXPECT_NEAR(r.Combined, 400.0f, 0.5f);
    EXPECT_EQ(ZEL_SetRange(h, 6), 11);
    const auto commands = line.Commands(0, h);
    EXPECT_EQ(Count(commands, "R5\r"), 3u);  // the survey's, automatic ranging's, the host's
}

TEST(Family71xxLine, The7106AsksForFramesWithQ2Only) {
    EmuLine line("7106");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    ASSERT_EQ(Set(line, "field 2 20 200").substr(0, 2), "OK");
    {
        Probe probe(line.Connection(), "QV-7106");
        ASSERT_EQ(probe.Status, 0);
        const ProbeHandle h = probe.Handle;
        EXPECT_EQ(Text(ZEL_Model, h), "QV-7106");
        const Reading r = Read(h);
        EXPECT_EQ(r.Status, 0);
        EXPECT_NEAR(r.X, 2.0f, Resolution(2.0f));
        EXPECT_NEAR(r.Y, 20.0f, Resolution(20.0f));
        EXPECT_NEAR(r.Z, 200.0f, Resolution(200.0f));
        const auto commands = line.Commands(0, h);
        EXPECT_GE(Count(commands, "Q2\r"), 3u);
        EXPECT_EQ(Count(commands, "D2\r"), 0u);
        // Created without a survey: its first command is the first reading's.
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front(), "AEDD\r");
    }
    // The probe does not answer the survey's data command.
    Probe surveyed(line.Connection(), "QV-71xx");
    EXPECT_EQ(surveyed.Status, 9);
}
