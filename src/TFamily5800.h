// The 5800 family.
#pragma once
#include "TSerialProbesSCommand.h"

// Placeholder: the family's operations are not written yet.
class TFamily5800 : public TSerialProbesSCommand {
public:
    explicit TFamily5800(int = 0) {}
};
