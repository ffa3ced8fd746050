// What the commands that speak of exposure share: the --standard and
// --frequency options, the reference level for a probe's units, and an
// assessment of the library's (the ZELX_Exposure functions) as an object.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "../acquire/Record.h"
#include "../common/Options.h"
#include "ZELProbe.h"

struct ExposureSetting {
    std::string Standard;  // "icnirp-2020-public"
    std::string Title;     // "ICNIRP 2020, whole-body exposure, general public"
    std::string FrequencyText;
    double Hertz = 0;
    // A broadband probe's band (--frequency 80MHz-6GHz): Hertz is its low
    // end and HighHertz its high end; for one frequency both are the same.
    double HighHertz = 0;
    bool Range() const { return HighHertz != Hertz; }
};

// From --standard and --frequency (both or neither). given: whether they
// were. False, with the library's reason, for an unknown standard, a text
// that is no frequency or range, or one outside the standard's bands.
bool ExposureFromOptions(const ParsedArgs &args, ExposureSetting &setting, bool &given, std::string &error);

// The reference level that applies to readings in a probe's units.
struct ExposureLevel {
    int Quantity = ZELX_EXPOSURE_E;
    double ToSI = 1;   // readings times this are in SI units
    double Value = 0;  // in SI units
    double WindowSeconds = 0;
    bool PlaneWave = false;
    std::string Source;   // "ICNIRP 2020, Table 5; band >400-2000 MHz" (and where a range's lowest level is)
    double AtHertz = 0;   // the frequency of the level: in a range, the lowest where it is reached
    std::string SIUnits;  // "V/m", "A/m", "W/m2"
    const char *Symbol = "E";
};
bool ExposureLevelFor(const ExposureSetting &setting, const std::string &units, ExposureLevel &level,
                      std::string &error);

// One assessment of the library's: a reading at a time, the running average.
class ExposureTracker {
public:
    explicit ExposureTracker(const ExposureLevel &level);
    ~ExposureTracker();
    ExposureTracker(const ExposureTracker &) = delete;
    ExposureTracker &operator=(const ExposureTracker &) = delete;
    bool Ok() const { return Handle != nullptr; }

    // value in the probe's units (the level's ToSI converts it).
    bool Add(double seconds, double value, bool valid);
    struct Now {
        double Average, Coverage, Percent, Ratio;  // NaN (coverage 0) before anything covers the window
    };
    bool Average(double seconds, Now &now);
    struct Peaks {
        double Instant, InstantAt, Average, AverageAt, Coverage;
    };
    bool Maximum(Peaks &peaks);
    // Of a value in SI units (a maximum, a spatial average).
    bool Percent(double valueSI, double &percent, double &ratio);
    struct Counts {
        int Readings, Gaps;
        double TimeAbove, Covered;
    };
    bool Totals(Counts &counts);

private:
    ZELX_Exposure Handle = nullptr;
    double ToSI;
};

// The exposure extension of the engine's reading records: a running
// assessment per probe (made at its first reading, from its units; made
// afresh when the units change), its figures written into each reading.
// Annotate runs on each probe's own thread: probes never share a tracker.
// Units that are no field strength or power density are said once on
// stderr; that probe's readings then carry no figures.
class ExposureAnnotator {
public:
    ExposureAnnotator(const ExposureSetting &setting, std::vector<std::string> probeNames);
    ~ExposureAnnotator();
    ExposureAnnotator(const ExposureAnnotator &) = delete;
    ExposureAnnotator &operator=(const ExposureAnnotator &) = delete;
    void Annotate(std::size_t probe, Acquire::Record &reading);

private:
    struct PerProbe {
        std::string Name, Units;
        bool Refused = false;
        ExposureLevel Level;
        std::unique_ptr<ExposureTracker> Tracker;
    };
    ExposureSetting Setting;
    std::vector<PerProbe> Probes;
};

// "icnirp-1998-public, icnirp-1998-occupational, ...": every standard's id.
std::string ExposureStandardsList();
