// 71xx probes read once per reading with the enabled axes.
#pragma once
#include "TFamily71xx.h"

// Placeholder: the family's operations are not written yet.
class TFamilySingle : public TFamily71xx {
public:
    explicit TFamilySingle(int = 0) {}
};
