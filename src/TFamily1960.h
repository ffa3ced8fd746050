// The 1975's sibling, powered from a larger battery.
#pragma once
#include "TFamily1975.h"

class TFamily1960 : public TFamily1975 {
public:
    explicit TFamily1960(int variant = 0);

    StatusCode ReadBattery() override;
};
