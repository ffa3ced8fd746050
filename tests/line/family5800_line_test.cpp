#include <gtest/gtest.h>

#include <string>

#include "detect_line.h"

TEST(Family5800Line, CalibratedProbeReadsThroughItsCoefficients) {
    EmulatedProbe line("5800CAL");
    ASSERT_TRUE(line.Ok()) << line.Line.Problem();
    ASSERT_EQ(line.Set("battery 5.0").substr(0, 2), "OK");
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("5800", &h, line.Port.c_str(), "QV-5800 ZEL-CAL"), 0);
    EXPECT_EQ(ModelText(h), "E158");
    int battery = -1, temperature = -1;
    EXPECT_EQ(ZEL_Battery(h, &battery), 0);
    EXPECT_EQ(battery, 50);  // 5.0 V between 4.0 and 6.0
    EXPECT_EQ(ZEL_TemperatureC(h, &temperature), 0);
    EXPECT_EQ(temperature, 23);

    // Each row: fixed range (0 automatic), field per axis, status, and the
    // tolerance the counts of that range allow.
    const struct {
        int Range;
        const char *Field;
        int Status;
        float X, Y, Z;
        float Tolerance;
    } cases[] = {
        {0, "field 1.5 2.0 2.5", 0, 1.5f, 2.0f, 2.5f, 0.01f}, {0, "field 15 45 150", 0, 15, 45, 150, 0.05f},
        {3, "field 15 45 150", 0, 15, 45, 150, 0.05f},        {0, "field 0 0 0", 0, 0, 0, 0, 0.0f},
        {1, "field 30 1 1", 26, 20.2f, 1, 1, 0.3f},  // the X counts saturate in range 1
    };
    for (const auto &c : cases) {
        ASSERT_EQ(line.Set(c.Field, h).substr(0, 2), "OK");
        ASSERT_EQ(ZEL_SetRange(h, c.Range), 0) << c.Range;
        float x, y, z, combined;
        EXPECT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined), c.Status) << c.Field;
        EXPECT_NEAR(x, c.X, c.Tolerance) << c.Field;
        EXPECT_NEAR(y, c.Y, c.Tolerance) << c.Field;
        EXPECT_NEAR(z, c.Z, c.Tolerance) << c.Field;
    }
    int rx, ry, rz, automatic;
    EXPECT_EQ(ZEL_QueryRange(h, &rx, &ry, &rz, &automatic), 0);
    EXPECT_EQ(rx, 1);
    EXPECT_EQ(automatic, 0);

    ASSERT_EQ(ZEL_SetRange(h, 0), 0);
    ASSERT_EQ(line.Set("field 3 4 12", h).substr(0, 2), "OK");
    ASSERT_EQ(ZEL_SetUnits(h, 3), 0);
    float x, y, z, combined;
    EXPECT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined), 0);
    EXPECT_NEAR(x, 9, 0.1);
    EXPECT_NEAR(combined, 9 + 16 + 144, 1.0);
    ASSERT_EQ(line.Set("batteryflag F", h).substr(0, 2), "OK");
    EXPECT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined), 29);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}

TEST(Family5800Line, CombinedVariantsReadTheirD1Value) {
    const std::string mw = "mW/cm" + std::string(1, static_cast<char>(0xB2));
    const struct {
        const char *Model, *Label, *Setting;
        float Combined;
        std::string Units;
    } cases[] = {
        {"5800C", "QV-5800C", "reference 50", 2 * 3.5355f, "%"},
        {"5800D", "QV-5800D", "units _V_", 3.5355f, "V/m"},
        {"5800D", "QV-5800D", "units MW2", 12.5f / 3770, mw},
    };
    for (const auto &c : cases) {
        EmulatedProbe line(c.Model);
        ASSERT_TRUE(line.Ok()) << line.Line.Problem();
        ASSERT_EQ(line.Set(c.Setting).substr(0, 2), "OK") << c.Setting;
        ASSERT_EQ(line.Set("battery 5.0").substr(0, 2), "OK");
        ProbeHandle h = nullptr;
        ASSERT_EQ(ZEL_CreateProbe("5800 variant", &h, line.Port.c_str(), c.Label), 0) << c.Label;
        float x, y, z, combined;
        EXPECT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined), 0) << c.Setting;
        EXPECT_NEAR(combined, c.Combined, 0.01f) << c.Setting;
        EXPECT_EQ(UnitsText(h), c.Units) << c.Setting;
        int battery = -1;
        EXPECT_EQ(ZEL_ReadBatterySynchronous(h, &battery), 0);
        EXPECT_EQ(battery, 50);
        EXPECT_EQ(ZEL_SetUnits(h, 2), 21);
        EXPECT_EQ(ZEL_SetRange(h, 2), 21);
        EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    }
}
