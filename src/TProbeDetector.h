// Finds out which probe is on a line: tries the laser echo or the null
// echo, then the probe list, and leaves the family it recognised in
// DetectedFamily (and the 71xx-series variant in ModelVariant).
#pragma once
#include "TSerialProbe.h"

class TProbeDetector : public TSerialProbe {
public:
    static constexpr int ProbeListLength = 4;
    static const char *const ProbeList[ProbeListLength];

    explicit TProbeDetector(int variant = 0);
    ~TProbeDetector() override;

    StatusCode Initialize() override;
    StatusCode TestLaserProbe();
    StatusCode WaitForNullEcho();

private:
    // One send and one 200 ms receive; the reply is empty when none came.
    std::string Ask(const char *command);
};
