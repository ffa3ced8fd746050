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
    StatusCode FindPeakedAxis(int *axis) override;
};
