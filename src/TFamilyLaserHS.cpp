#include "TFamilyLaserHS.h"

TFamilyLaserHS::TFamilyLaserHS(int variant) : TFamilyLaserTest(variant) {}

StatusCode TFamilyLaserHS::SetRange(int) {
    return Status::CannotSet;
}

// The probe keeps its range itself.
void TFamilyLaserHS::Choices(int setting, std::vector<Choice> &choices, int &current) {
    ChoicesOfFixedProbe(setting, false, choices, current);
}
