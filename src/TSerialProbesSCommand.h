// Probes that answer S with raw converter counts and gain codes.
#pragma once
#include "TSerialProbe.h"

// Placeholder: the family's operations are not written yet.
class TSerialProbesSCommand : public TSerialProbe {
public:
    explicit TSerialProbesSCommand(int = 0) {}

    // The confirmation prompt of the coefficient comparison (null restores
    // the platform default). True for OK.
    static void SetPrompt(ZELX_PromptHandler handler);
    static bool Confirm(const char *caption, const char *text);
};
