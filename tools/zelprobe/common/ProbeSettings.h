// What a reading command sets on each probe before its first reading:
// range, units, axes, correction rows and frequency.
#pragma once
#include <string>
#include <vector>

#include "Context.h"

struct ProbeSettings {
    bool HasRange = false, HasUnits = false, HasAxes = false, HasCorrection = false, HasFrequency = false;
    int Range = 0, Units = 0, Axes = 0;
    double Frequency = 0;
    std::vector<ZEL_CorrectionDataStruct> Rows;
    std::string CorrectionFile, CorrectionSha256;  // as named, and its content's digest
    bool HasCoefficients = false;
    std::string CoefficientFile, CoefficientSha256;  // --coefficients, and its content's digest
};

// From --range, --units, --axes, --frequency, --correction, --coefficients. False with the
// exit code: a usage error, or a correction file that cannot be used
// (reported, ExitFile).
// frequencyElsewhere: --frequency belongs to another option (--standard)
// and is no correction frequency.
bool ParseProbeSettings(const ParsedArgs &a, ProbeSettings &settings, int &exitCode, bool frequencyElsewhere = false);
// Reads the rows of --correction and the digests of it and of --coefficients;
// false after reporting the file's fault.
bool LoadProbeCorrection(const ParsedArgs &a, ProbeSettings &settings);
// Applies them in that order, the coefficient file last; a status other than 0 with what was being
// done (" on CONNECTION" added when on is not empty).
int ApplyProbeSettings(const ProbeSettings &settings, ProbeHandle h, const std::string &on, std::string &what);
