#include "TFamilyLaserD.h"

TFamilyLaserD::TFamilyLaserD(int variant) : TFamilyLaserTest(variant) {}

StatusCode TFamilyLaserD::ReadField() {
    return ReadCalibratedField();
}

// Calibrated readings need no coefficients.
StatusCode TFamilyLaserD::Initialize() {
    const StatusCode s = ReadIdentity(32000);
    return s == Status::Ok ? ReadBattery() : s;
}

StatusCode TFamilyLaserD::SetRange(int) {
    return Status::CannotSet;
}

StatusCode TFamilyLaserD::FindPeakedAxis(int *axis) {
    return TProbeBase::FindPeakedAxis(axis);
}

// The probe keeps its range itself.
void TFamilyLaserD::Choices(int setting, std::vector<Choice> &choices, int &current) {
    ChoicesOfFixedProbe(setting, false, choices, current);
}
