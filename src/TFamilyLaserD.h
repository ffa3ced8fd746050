// Laser-powered probe reading calibrated values.
#pragma once
#include "TFamilyLaserTest.h"

// Placeholder: the family's operations are not written yet.
class TFamilyLaserD : public TFamilyLaserTest {
public:
    explicit TFamilyLaserD(int = 0) {}
};
