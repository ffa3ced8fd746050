// Laser-powered probes.
#pragma once
#include "TFamily8310.h"

// Placeholder: the family's operations are not written yet.
class TFamilyLaserTest : public TFamily8310 {
public:
    explicit TFamilyLaserTest(int = 0) {}
};
