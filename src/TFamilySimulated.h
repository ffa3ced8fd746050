// A probe without hardware: fixed identity, smoothly varying readings.
#pragma once
#include "TProbeBase.h"

class TFamilySimulated : public TProbeBase {
public:
    explicit TFamilySimulated(int variant = 0);
    ~TFamilySimulated() override;

    StatusCode ReadField() override;
    StatusCode ReadTemperature() override;
    StatusCode ReadBattery() override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;

    // The reading a given step produces, without the measuring pause.
    struct Reading {
        float X, Y, Z;
    };
    static Reading Compute(int32_t n, int32_t m);

    int32_t SimulationStep = 1;
    static constexpr uint32_t MeasuringTimeMs = 30;
};
