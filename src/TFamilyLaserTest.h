// Laser-powered probes: 8310 readings plus a status query of the laser and
// the probe's supply, and an end command when the object goes away.
#pragma once
#include <atomic>

#include "TFamily8310.h"

class TFamilyLaserTest : public TFamily8310 {
public:
    explicit TFamilyLaserTest(int variant = 0);
    ~TFamilyLaserTest() override;

    StatusCode Initialize() override;
    StatusCode ReadTemperature() override;
    StatusCode ReadBattery() override;
    StatusCode LaserCurrent(float *value) override;
    StatusCode LaserTemperature(float *value) override;

    // "s": laser current and temperature, supply voltage, probe temperature.
    StatusCode ReadStatus();

    std::atomic<float> LaserCurrentValue{0.0f};
    std::atomic<float> LaserTemperatureValue{0.0f};
};
