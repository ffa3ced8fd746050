#include <gtest/gtest.h>

#include "TFamilySimulated.h"
#include "TScriptedChannel.h"

namespace {
struct Expected {
    float X, Y, Z;
};

void ExpectNear(const TFamilySimulated &p, Expected e) {
    EXPECT_NEAR(p.FieldX.load(), e.X, 0.0015);
    EXPECT_NEAR(p.FieldY.load(), e.Y, 0.0015);
    EXPECT_NEAR(p.FieldZ.load(), e.Z, 0.0015);
}
}  // namespace

TEST(SimulatedProbe, ReadingsFollowTheirPatternAndWrapAfter2000) {
    TFamilySimulated p;
    TPauseRecorder pauses;
    p.SetSleeper(&TPauseRecorder::Record, &pauses);
    p.ReadField();
    ExpectNear(p, {10.628f, 19.275f, 7.4215f});
    EXPECT_NEAR(p.FieldCombined.load(), 23.228, 0.0015);
    p.ReadField();
    ExpectNear(p, {11.245f, 20.089f, 7.821f});
    p.ReadField();
    ExpectNear(p, {11.842f, 20.778f, 8.185f});
    while (p.SimulationStep != 2000) p.ReadField();
    p.ReadField();
    EXPECT_EQ(p.SimulationStep, 0);
    ExpectNear(p, {9.365f, 17.339f, 5.518f});
    p.ReadField();
    ExpectNear(p, {10.001f, 18.356f, 7.003f});
    EXPECT_EQ(p.SimulationStep, 1);
    // Every reading takes its measuring time.
    EXPECT_EQ(pauses.Pauses.size(), 2001u);
    for (uint32_t ms : pauses.Pauses) EXPECT_EQ(ms, 30u);
}

TEST(SimulatedProbe, FixedIdentityBatteryAndTemperature) {
    TFamilySimulated p;
    EXPECT_EQ(p.Model.Get(), "QV-8310");
    EXPECT_EQ(p.SerialNumber.Get(), "12345678");
    EXPECT_EQ(p.Firmware.Get(), "070720070A");
    EXPECT_EQ(p.CalibrationDate.Get(), "APR-01-2007");
    EXPECT_EQ(p.UnitsText.Get(), "V/m");
    EXPECT_EQ(p.ReadBattery(), 0);
    EXPECT_EQ(p.Battery.load(), 93);
    EXPECT_FLOAT_EQ(p.BatteryVoltage.load(), 3.95f);
    EXPECT_EQ(p.ReadTemperature(), 0);
    EXPECT_EQ(p.Temperature.load(), 23);
}

TEST(SimulatedProbe, NeverTalksToItsChannel) {
    TFamilySimulated p;
    auto channel = std::make_unique<TScriptedChannel>();
    TScriptedChannel *line = channel.get();
    p.AttachChannel(std::move(channel));
    TPauseRecorder pauses;
    p.SetSleeper(&TPauseRecorder::Record, &pauses);
    p.ReadField();
    p.ReadBattery();
    p.ReadTemperature();
    p.Initialize();
    EXPECT_TRUE(line->Log.empty());
    EXPECT_TRUE(line->Receives.empty());
}
