// The QL2400 family with its ':' command set.
#pragma once
#include "TSerialProbe.h"

// Placeholder: the family's operations are not written yet.
class TFamily2400 : public TSerialProbe {
public:
    explicit TFamily2400(int variant = 0) { ModelVariant = static_cast<uint8_t>(variant); }
};
