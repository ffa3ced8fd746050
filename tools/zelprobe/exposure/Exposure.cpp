#include "Exposure.h"

#include <cmath>
#include <cstdio>

namespace {
std::string Explain(const char *standard, const char *units, const char *frequency) {
    char text[512];
    ZELX_ExposureExplain(standard, units, frequency, text, sizeof text);
    return text;
}
}  // namespace

std::string ExposureStandardsList() {
    std::string list;
    char id[64];
    for (int i = 0; ZELX_ExposureStandard(i, id, sizeof id, nullptr, 0) == 0; ++i)
        list += (i ? ", " : "") + std::string(id);
    return list;
}

bool ExposureFromOptions(const ParsedArgs &args, ExposureSetting &setting, bool &given, std::string &error) {
    given = args.Has("standard");
    if (!given) return true;
    setting.Standard = args.Get("standard", "");
    if (!args.Has("frequency")) {
        error = "--standard needs --frequency F (Hz, or 900MHz, 2.45GHz): the reference levels depend on it";
        return false;
    }
    setting.FrequencyText = args.Get("frequency", "");
    // The library says why a standard or a frequency does not do.
    error = Explain(setting.Standard.c_str(), nullptr, setting.FrequencyText.c_str());
    if (!error.empty()) return false;
    ZELX_ExposureParseFrequencyRange(setting.FrequencyText.c_str(), &setting.Hertz, &setting.HighHertz);
    char id[64], title[256];
    for (int i = 0; ZELX_ExposureStandard(i, id, sizeof id, title, sizeof title) == 0; ++i)
        if (setting.Standard == id) setting.Title = title;
    return true;
}

bool ExposureLevelFor(const ExposureSetting &setting, const std::string &units, ExposureLevel &level,
                      std::string &error) {
    if (ZELX_ExposureUnits(units.c_str(), &level.Quantity, &level.ToSI) != 0) {
        error = Explain(nullptr, units.c_str(), nullptr);
        return false;
    }
    int planeWave = 0;
    // One frequency is a range of one: the same level as at that frequency.
    if (ZELX_ExposureReferenceLevelOver(setting.Standard.c_str(), level.Quantity, setting.Hertz, setting.HighHertz,
                                        &level.Value, &level.WindowSeconds, &planeWave, &level.AtHertz) != 0) {
        error = Explain(setting.Standard.c_str(), units.c_str(), setting.FrequencyText.c_str());
        return false;
    }
    level.PlaneWave = planeWave != 0;
    char source[512];
    ZELX_ExposureSourceOver(setting.Standard.c_str(), level.Quantity, setting.Hertz, setting.HighHertz, source,
                            sizeof source);
    level.Source = source;
    level.SIUnits = level.Quantity == ZELX_EXPOSURE_E ? "V/m" : level.Quantity == ZELX_EXPOSURE_H ? "A/m" : "W/m2";
    level.Symbol = level.Quantity == ZELX_EXPOSURE_E ? "E" : level.Quantity == ZELX_EXPOSURE_H ? "H" : "S";
    return true;
}

ExposureTracker::ExposureTracker(const ExposureLevel &level) : ToSI(level.ToSI) {
    if (ZELX_ExposureCreate(level.Quantity, level.Value, level.WindowSeconds, &Handle) != 0) Handle = nullptr;
}

ExposureTracker::~ExposureTracker() {
    if (Handle) ZELX_ExposureDestroy(Handle);
}

bool ExposureTracker::Add(double seconds, double value, bool valid) {
    return ZELX_ExposureAdd(Handle, seconds, std::isfinite(value) ? value * ToSI : value, valid ? 1 : 0) == 0;
}

bool ExposureTracker::Average(double seconds, Now &now) {
    return ZELX_ExposureAverage(Handle, seconds, &now.Average, &now.Coverage, &now.Percent, &now.Ratio) == 0;
}

bool ExposureTracker::Maximum(Peaks &p) {
    return ZELX_ExposureMaximum(Handle, &p.Instant, &p.InstantAt, &p.Average, &p.AverageAt, &p.Coverage) == 0;
}

bool ExposureTracker::Percent(double valueSI, double &percent, double &ratio) {
    return ZELX_ExposurePercent(Handle, valueSI, &percent, &ratio) == 0;
}

bool ExposureTracker::Totals(Counts &c) {
    return ZELX_ExposureTotals(Handle, &c.Readings, &c.Gaps, &c.TimeAbove, &c.Covered) == 0;
}

ExposureAnnotator::ExposureAnnotator(const ExposureSetting &setting, std::vector<std::string> probeNames)
    : Setting(setting), Probes(probeNames.size()) {
    for (std::size_t i = 0; i < probeNames.size(); ++i) Probes[i].Name = probeNames[i];
}

ExposureAnnotator::~ExposureAnnotator() = default;

void ExposureAnnotator::Annotate(std::size_t probe, Acquire::Record &r) {
    if (probe >= Probes.size()) return;
    PerProbe &p = Probes[probe];
    if (!r.Usable && p.Tracker) {
        // A failed reading is a gap in the running average.
        p.Tracker->Add(static_cast<double>(r.TimeMs) / 1000.0, 0, false);
    } else if (r.Usable) {
        if (!p.Tracker || r.Units != p.Units) {
            std::string error;
            p.Units = r.Units;
            p.Tracker.reset();
            if (!ExposureLevelFor(Setting, r.Units, p.Level, error)) {
                if (!p.Refused)
                    std::fprintf(stderr, "zelprobe: %s: %s; no exposure figures\n", p.Name.c_str(), error.c_str());
                p.Refused = true;
                return;
            }
            // Over a band, say once which level applies and where it is reached.
            if (Setting.Range())
                std::fprintf(stderr, "zelprobe: %s: %s reference level %.6g %s over %s: %s\n", p.Name.c_str(),
                             p.Level.Symbol, p.Level.Value, p.Level.SIUnits.c_str(), Setting.FrequencyText.c_str(),
                             p.Level.Source.c_str());
            p.Tracker.reset(new ExposureTracker(p.Level));
        }
        p.Tracker->Add(static_cast<double>(r.TimeMs) / 1000.0, r.Combined, true);
    }
    if (!p.Tracker) return;
    ExposureTracker::Now now{};
    if (!p.Tracker->Average(static_cast<double>(r.TimeMs) / 1000.0, now)) return;
    r.HasExposure = true;
    // Back in the probe's units, beside its reading.
    r.ExposureAverage = now.Average / p.Level.ToSI;
    r.ExposureCoverage = now.Coverage;
    r.ExposurePercent = now.Percent;
    r.ExposureReference = p.Level.Value / p.Level.ToSI;
}
