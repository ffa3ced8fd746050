/*
 * Carries probe settings from the command line to the probe in three steps: ParseProbeSettings
 * checks the options, LoadProbeCorrection reads and digests the files, and ApplyProbeSettings
 * sends the result to a handle. They share one ProbeSettings and must run in that order, as the
 * rows and digests are empty until loaded.
 */
#include "ProbeSettings.h"

#include <cstdio>

#include "CorrectionFile.h"
#include "Sha256.h"

bool ParseProbeSettings(const ParsedArgs &a, ProbeSettings &s, int &exitCode, bool frequencyElsewhere) {
    exitCode = ExitUsage;
    // The assignment inside the condition records whether the option was given, and the text is
    // parsed only if it was.
    if ((s.HasRange = a.Has("range")) && (!ParseInt(a.Get("range", ""), s.Range) || s.Range < 0))
        return exitCode = UsageError("--range needs 0 (automatic) or a range number"), false;
    if ((s.HasUnits = a.Has("units")) && !ParseInt(a.Get("units", ""), s.Units))
        return exitCode = UsageError("--units needs the probe family's units code"), false;
    if ((s.HasAxes = a.Has("axes")) && !ParseAxes(a.Get("axes", ""), s.Axes))
        return exitCode = UsageError("--axes needs letters of xyz or a mask 0..7 (X 4, Y 2, Z 1)"), false;
    // The flag takes the whole conjunction, so with frequencyElsewhere it is false and --frequency
    // is left unparsed here.
    if ((s.HasFrequency = a.Has("frequency") && !frequencyElsewhere) &&
        !ParseDouble(a.Get("frequency", ""), s.Frequency))
        return exitCode = UsageError("--frequency needs a number in the unit of the correction file"), false;
    s.HasCorrection = a.Has("correction");
    if ((s.HasCoefficients = a.Has("coefficients"))) s.CoefficientFile = a.Get("coefficients", "");
    if (s.HasFrequency && !s.HasCorrection)
        return exitCode = UsageError("--frequency needs --correction FILE with the factors to interpolate"), false;
    return true;
}

bool LoadProbeCorrection(const ParsedArgs &a, ProbeSettings &s) {
    std::string error;
    if (s.HasCoefficients && !Sha256::OfFile(s.CoefficientFile, s.CoefficientSha256, error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return false;
    }
    if (!s.HasCorrection) return true;
    s.CorrectionFile = a.Get("correction", "");
    // The digest is taken only once the rows have loaded, so error holds the reason of the first
    // step that failed.
    if (LoadCorrectionFile(s.CorrectionFile, s.Rows, error) &&
        Sha256::OfFile(s.CorrectionFile, s.CorrectionSha256, error))
        return true;
    std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
    return false;
}

// Stops at the first refusal and does not undo settings already made. With on as " on COM3", what
// reads "setting the range on COM3".
int ApplyProbeSettings(const ProbeSettings &s, ProbeHandle h, const std::string &on, std::string &what) {
    int status;
    if (s.HasRange && (status = ZEL_SetRange(h, s.Range)) != 0) return what = "setting the range" + on, status;
    if (s.HasUnits && (status = ZEL_SetUnits(h, s.Units)) != 0) return what = "setting the units" + on, status;
    if (s.HasAxes && (status = ZEL_AxisEnable(h, s.Axes)) != 0) return what = "enabling axes" + on, status;
    if (s.HasCorrection) {
        // With no rows the library gets a null pointer and a count of 0.
        status =
            ZEL_LoadCorrectionFactors(h, s.Rows.empty() ? nullptr : s.Rows.data(), static_cast<int>(s.Rows.size()));
        if (status != 0) return what = "loading the correction factors" + on, status;
        // Sent only after the rows are loaded, since it chooses among their factors.
        if (s.HasFrequency && (status = ZEL_CorrectionFrequency(h, static_cast<float>(s.Frequency))) != 0)
            return what = "choosing the correction frequency" + on, status;
    }
    if (s.HasCoefficients && (status = ZEL_UseFileCoefficients(h, s.CoefficientFile.c_str())) != 0)
        return what = "using the coefficient file" + on, status;
    return 0;
}
