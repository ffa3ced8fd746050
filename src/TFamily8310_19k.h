// 8310 switching its line to 19200 baud.
#pragma once
#include "TFamily8310.h"

// Placeholder: the family's operations are not written yet.
class TFamily8310_19k : public TFamily8310 {
public:
    explicit TFamily8310_19k(int = 0) {}
};
