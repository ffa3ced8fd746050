#include "TFamily5800.h"

#include <cmath>

namespace {
// The nearest extended-precision value to 1/32767, so the product with the
// reading carries no more rounding than a division would.
constexpr long double InverseFullScale = 1.0L / 32767.0L;
constexpr int TermsPerCurve = 4;
constexpr int IdentityTimeoutMs = 250;
constexpr int TemperatureTimeoutMs = 250;
constexpr float FullVolts = 6.0f;
constexpr float EmptyVolts = 4.0f;
}  // namespace

TFamily5800::TFamily5800(int) {
    for (int r = 1; r <= Ranges; ++r) SegmentThreshold[r] = Thresholds[r];
    CoefficientTimeout = 1000;
    CoefficientLength = 2 + 8 * 24 * TermsPerCurve;
    Frame.Width = 4;
    Frame.Length = 21;
    Frame.TimeoutMs = 300;
    Frame.OverRangeLimit = 0xFFFF;
    Frame.BatteryFlagPosition = 20;
    Frame.AppliesAxisFactors = false;
}

double TFamily5800::CurveVariable(int32_t reading) {
    return std::log(static_cast<double>(static_cast<long double>(reading) * InverseFullScale));
}

float TFamily5800::ConvertReading(int32_t reading, int range, int axis) const {
    if (reading <= ReadingFloor) return 0.0f;
    if (range < 1 || range > Ranges || axis < 1 || axis > Axes) return 0.0f;
    const int segment = reading > SegmentThreshold[range] ? 2 : 1;
    const double x = CurveVariable(reading);
    const double c1 = Coefficient(1, segment, range, axis);
    const double c2 = Coefficient(2, segment, range, axis);
    const double c3 = Coefficient(3, segment, range, axis);
    const double c4 = Coefficient(4, segment, range, axis);
    return static_cast<float>(c1 + c2 * x + c3 * x * x + c4 * x * x * x);
}

StatusCode TFamily5800::ReadField() {
    return ReadSFrame();
}

StatusCode TFamily5800::InitializeSteps(bool readCoefficients) {
    StatusCode s = ReadIdentity(IdentityTimeoutMs);
    if (s != Status::Ok) return s;
    if (readCoefficients) {
        s = ReadProbeCoefficients(CoefficientLength, CoefficientTimeout);
        if (s != Status::Ok) return s;
    }
    s = ReadBattery();
    if (s != Status::Ok) return s;
    return ReadProbeTemperature(TemperatureTimeoutMs);
}

StatusCode TFamily5800::Initialize() {
    return InitializeSteps(true);
}

StatusCode TFamily5800::ReadTemperature() {
    return ReadProbeTemperature(TemperatureTimeoutMs);
}

StatusCode TFamily5800::ReadBattery() {
    return ReadProbeBattery(FullVolts, EmptyVolts);
}

StatusCode TFamily5800::CalculateField(int reading, int gain, int axis, float *field) {
    return CalculateByRule(reading, gain, axis, field);
}
