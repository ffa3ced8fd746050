// 71xx probes read once per reading with whatever axes are enabled, and
// letting the host choose those axes.
#pragma once
#include "TFamily71xx.h"

class TFamilySingle : public TFamily71xx {
public:
    // The variant is not kept: the survey names the model.
    explicit TFamilySingle(int variant = 0);

    StatusCode ReadField() override;
    StatusCode AxisEnable(int mask) override;
    StatusCode FindPeakedAxis(int *axis) override;
    StatusCode AxisEnableStatus(int *mask) override;
};
