// 5800 probe that reports one combined value it has calibrated itself, in
// percent; units and range are fixed by the probe.
#pragma once
#include "TFamily5800.h"

class TFamily5800C : public TFamily5800 {
public:
    explicit TFamily5800C(int variant = 0);

    StatusCode SetUnits(int units) override;
    StatusCode SetRange(int range) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
    StatusCode ReadField() override;
    StatusCode Initialize() override;
};
