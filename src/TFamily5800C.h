// 5800 variant reading one calibrated value.
#pragma once
#include "TFamily5800.h"

// Placeholder: the family's operations are not written yet.
class TFamily5800C : public TFamily5800 {
public:
    explicit TFamily5800C(int = 0) {}
};
