// The 1975's sibling with its own battery span.
#pragma once
#include "TFamily1975.h"

// Placeholder: the family's operations are not written yet.
class TFamily1960 : public TFamily1975 {
public:
    explicit TFamily1960(int = 0) {}
};
