// The three-axis 71xx protocol with its own data command.
#pragma once
#include "TFamily71xx.h"

// Placeholder: the family's operations are not written yet.
class TFamily7106 : public TFamily71xx {
public:
    explicit TFamily7106(int variant = 0) { ModelVariant = static_cast<uint8_t>(variant); }
};
