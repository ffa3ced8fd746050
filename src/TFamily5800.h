// The 5800 family: 16-bit converter readings in the S frame, calibrated by
// cubic curves in the logarithm of the reading.
#pragma once
#include "TSerialProbesSCommand.h"

class TFamily5800 : public TSerialProbesSCommand {
public:
    // The smallest reading that measures anything; at or below it the
    // logarithm would be zero or negative.
    static constexpr int32_t ReadingFloor = 0x7FFF;
    static constexpr int32_t Thresholds[Ranges + 1] = {0, 34267, 39767, 40767, 38767};

    explicit TFamily5800(int variant = 0);

    StatusCode ReadField() override;
    StatusCode Initialize() override;
    StatusCode ReadTemperature() override;
    StatusCode ReadBattery() override;
    StatusCode CalculateField(int reading, int gain, int axis, float *field) override;

    float ConvertReading(int32_t reading, int range, int axis) const override;

    // The curve variable of a reading: ln(reading / 32767).
    static double CurveVariable(int32_t reading);

protected:
    // Identity, then (where the family reads them) the coefficients, battery
    // and temperature; the first failure ends it.
    StatusCode InitializeSteps(bool readCoefficients);
};
