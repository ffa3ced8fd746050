// Laser-powered probe without range changes.
#pragma once
#include "TFamilyLaserTest.h"

// Placeholder: the family's operations are not written yet.
class TFamilyLaserHS : public TFamilyLaserTest {
public:
    explicit TFamilyLaserHS(int = 0) {}
};
