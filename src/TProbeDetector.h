// Identifies the probe attached to a line.
#pragma once
#include "TSerialProbe.h"

// Placeholder: the family's operations are not written yet.
class TProbeDetector : public TSerialProbe {
public:
    explicit TProbeDetector(int = 0) {}
};
