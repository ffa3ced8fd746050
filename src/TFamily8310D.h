// 8310 probe that reports calibrated values itself (D3).
#pragma once
#include "TFamily8310.h"

class TFamily8310D : public TFamily8310 {
public:
    explicit TFamily8310D(int variant = 0);

    StatusCode ReadField() override;
    StatusCode Initialize() override;
    StatusCode ReadTemperature() override;
    StatusCode SetRange(int range) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
    StatusCode FindPeakedAxis(int *axis) override;
};
