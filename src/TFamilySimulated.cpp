#include "TFamilySimulated.h"

#include <cmath>

TFamilySimulated::TFamilySimulated(int) {
    Model = "QV-8310";
    SerialNumber = "12345678";
    Firmware = "070720070A";
    CalibrationDate = "APR-01-2007";
    UnitsText = "V/m";
}

TFamilySimulated::~TFamilySimulated() = default;

TFamilySimulated::Reading TFamilySimulated::Compute(int32_t n, int32_t m) {
    // The 2*pi factor is held as a float on purpose: the pattern is defined by it.
    const double twoPi = static_cast<double>(6.28f);
    const double u = twoPi * 0.02 * n;
    const double v = twoPi * 0.025 * n;
    const double w = twoPi * (1.0 / 30) * n;
    Reading r;
    r.X = static_cast<float>(10 + 5 * std::sin(m * 3.14 * 0.00004 + u));
    r.Y = static_cast<float>(15 + 7 * std::sin(v + 0.5));
    r.Z = static_cast<float>(7 + 2 * std::sin(m * 1.5 * 0.001 + w));
    return r;
}

StatusCode TFamilySimulated::ReadField() {
    const int32_t n = SimulationStep;
    int32_t m = n + 1;
    if (m > 2000) m = 0;
    SimulationStep = m;
    Pause(MeasuringTimeMs);
    const Reading r = Compute(n, m);
    Put(FieldX, r.X);
    Put(FieldY, r.Y);
    Put(FieldZ, r.Z);
    UpdateCombinedField();
    return Status::Ok;
}

StatusCode TFamilySimulated::ReadTemperature() {
    Put(Temperature, 23);
    return Status::Ok;
}

StatusCode TFamilySimulated::ReadBattery() {
    Put(Battery, 93);
    Put(BatteryVoltage, 3.95f);
    return Status::Ok;
}

// It takes any range or units and keeps reading V/m on its own ranges.
void TFamilySimulated::Choices(int setting, std::vector<Choice> &choices, int &current) {
    if (setting == ChoiceRange) {
        choices = {{0, "automatic"}};
        current = 0;
    } else {
        choices = {{1, "V/m"}};
        current = 1;
    }
}
