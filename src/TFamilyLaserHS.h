// Laser-powered probe whose range cannot be changed.
#pragma once
#include "TFamilyLaserTest.h"

class TFamilyLaserHS : public TFamilyLaserTest {
public:
    explicit TFamilyLaserHS(int variant = 0);

    StatusCode SetRange(int range) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
};
