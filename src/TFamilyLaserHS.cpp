#include "TFamilyLaserHS.h"

TFamilyLaserHS::TFamilyLaserHS(int variant) : TFamilyLaserTest(variant) {}

StatusCode TFamilyLaserHS::SetRange(int) {
    return Status::CannotSet;
}
