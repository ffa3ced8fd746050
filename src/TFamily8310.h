// The 8310 family.
#pragma once
#include "TSerialProbesSCommand.h"

// Placeholder: the family's operations are not written yet.
class TFamily8310 : public TSerialProbesSCommand {
public:
    explicit TFamily8310(int = 0) {}
};
