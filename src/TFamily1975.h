// Single-axis model with a 24-character frame and a fifth range.
#pragma once
#include "TFamilySingle.h"

class TFamily1975 : public TFamilySingle {
public:
    explicit TFamily1975(int variant = 0);

    StatusCode ReadField() override;
    StatusCode SetRange(int range) override;

    virtual StatusCode ReadWithAutoRange();
    // 10 asks for a range change to AutoRangeTarget.
    virtual StatusCode ReadDataFrame();
};
