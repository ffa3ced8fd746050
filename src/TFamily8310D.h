// 8310 reading calibrated values with D3.
#pragma once
#include "TFamily8310.h"

// Placeholder: the family's operations are not written yet.
class TFamily8310D : public TFamily8310 {
public:
    explicit TFamily8310D(int = 0) {}
};
