// 5800 variant reading one calibrated value and its units.
#pragma once
#include "TFamily5800.h"

// Placeholder: the family's operations are not written yet.
class TFamily5800D : public TFamily5800 {
public:
    explicit TFamily5800D(int = 0) {}
};
