#include "TFamily8310D.h"

TFamily8310D::TFamily8310D(int variant) : TFamily8310(variant) {}

StatusCode TFamily8310D::ReadField() {
    return ReadCalibratedField();
}

// Its readings come calibrated, so it needs no coefficients.
StatusCode TFamily8310D::Initialize() {
    return ReadIdentity(50);
}

StatusCode TFamily8310D::ReadTemperature() {
    return ReadProbeTemperature(1300);
}

StatusCode TFamily8310D::SetRange(int) {
    return Status::CannotSet;
}

// No S frame is ever read, so the gain codes say nothing: the largest axis.
StatusCode TFamily8310D::FindPeakedAxis(int *axis) {
    return TProbeBase::FindPeakedAxis(axis);
}

// The probe keeps its range itself.
void TFamily8310D::Choices(int setting, std::vector<Choice> &choices, int &current) {
    ChoicesOfFixedProbe(setting, false, choices, current);
}
