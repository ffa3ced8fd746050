// Single-axis model with a 24-character frame and a fifth range.
#pragma once
#include "TFamilySingle.h"

// Placeholder: the family's operations are not written yet.
class TFamily1975 : public TFamilySingle {
public:
    explicit TFamily1975(int = 0) {}
};
