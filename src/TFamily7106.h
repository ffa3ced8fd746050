// The three-axis 71xx protocol with its own data command.
#pragma once
#include "TFamily71xx.h"

class TFamily7106 : public TFamily71xx {
public:
    // Without a known variant the probe takes its own model row: it does
    // not answer the survey's data command, so a survey could never name it.
    explicit TFamily7106(int variant = 0);
};
