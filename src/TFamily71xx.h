// The 71xx series: three-axis probes read axis by axis with automatic ranging.
#pragma once
#include "TSerialProbe.h"

// Placeholder: the family's operations are not written yet.
class TFamily71xx : public TSerialProbe {
public:
    explicit TFamily71xx(int variant = 0) { ModelVariant = static_cast<uint8_t>(variant); }
};
