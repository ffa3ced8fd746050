#include "TFamilyLaserTest.h"

namespace {
constexpr long double CurrentStep = 1.0L / 4095.0L;
constexpr double VoltsPerCount = 0.00322265625;       // 3.3 V over 1024 counts
constexpr double SupplyDivider = 1.7518796992481203;  // 233 / 133

}  // namespace

TFamilyLaserTest::TFamilyLaserTest(int variant) : TFamily8310(variant) {
    CoefficientTimeout = 5500;
}

// The probe keeps its laser on until told otherwise.
TFamilyLaserTest::~TFamilyLaserTest() {
    SendClosingCommand("o\r");
}

StatusCode TFamilyLaserTest::Initialize() {
    // The first contact waits for the laser to power the probe up.
    StatusCode s = ReadIdentity(32000);
    if (s == Status::Ok) s = ReadProbeCoefficients(CoefficientLength, CoefficientTimeout);
    if (s == Status::Ok) s = ReadBattery();
    return s;
}

StatusCode TFamilyLaserTest::ReadStatus() {
    std::string reply;
    const StatusCode s = Transact("s\r", 250, 36, reply);
    if (s != Status::Ok) return s;
    const int32_t supply = SubstringToHex(reply, 14, 4);
    const int32_t probeTemperature = SubstringToHex(reply, 18, 4);
    const int32_t laserTemperature = SubstringToHex(reply, 28, 4);
    const int32_t current = SubstringToHex(reply, 32, 4);
    Put(LaserCurrentValue, static_cast<float>((1.0L - current * CurrentStep) * 5.0L));
    Put(SupplyVolts, static_cast<float>(supply * VoltsPerCount * SupplyDivider));
    Put(Temperature, static_cast<int32_t>(probeTemperature * 0.5 * 0.01));
    Put(LaserTemperatureValue, static_cast<float>(laserTemperature * 0.0625));
    return s;
}

StatusCode TFamilyLaserTest::ReadTemperature() {
    return ReadStatus();
}

// A laser-powered probe has no battery to report.
StatusCode TFamilyLaserTest::ReadBattery() {
    const StatusCode s = ReadStatus();
    Put(Battery, 100);
    return s;
}

StatusCode TFamilyLaserTest::LaserCurrent(float *value) {
    *value = Get(LaserCurrentValue);
    return Status::Ok;
}

StatusCode TFamilyLaserTest::LaserTemperature(float *value) {
    *value = Get(LaserTemperatureValue);
    return Status::Ok;
}
