// 8310 at 9600 baud without range changes.
#pragma once
#include "TFamily8310.h"

// Placeholder: the family's operations are not written yet.
class TFamily8310_9600 : public TFamily8310 {
public:
    explicit TFamily8310_9600(int = 0) {}
};
