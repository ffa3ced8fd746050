// Laser-powered probe that reports calibrated values itself (D3).
#pragma once
#include "TFamilyLaserTest.h"

class TFamilyLaserD : public TFamilyLaserTest {
public:
    explicit TFamilyLaserD(int variant = 0);

    StatusCode ReadField() override;
    StatusCode Initialize() override;
    StatusCode SetRange(int range) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
    StatusCode FindPeakedAxis(int *axis) override;
};
