// Laser-powered probe that reports calibrated values itself (D3).
#pragma once
#include "TFamilyLaserTest.h"

class TFamilyLaserD : public TFamilyLaserTest {
public:
    explicit TFamilyLaserD(int variant = 0);

    StatusCode ReadField() override;
    StatusCode Initialize() override;
    StatusCode SetRange(int range) override;
    StatusCode FindPeakedAxis(int *axis) override;
};
