// `zelprobe exposure LOG.csv...`: time-averaged fields of logged readings as
// a percentage of an exposure standard's reference levels.
#include "../exposure/Exposure.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/Options.h"
#include "../common/Status.h"
#include "../common/Text.h"
#include "../exposure/Assessment.h"
#include "../exposure/CsvWriter.h"
#include "../exposure/Decision.h"
#include "../exposure/Format.h"
#include "../exposure/JsonWriter.h"
#include "../exposure/ReportWriter.h"
#include "../exposure/Survey.h"
#include "../exposure/TextWriter.h"
#include "Command.h"

namespace {

int RunExposure(Context &c) {
    const ParsedArgs &a = c.Args;
    if (a.Words.size() < 2) return UsageError("exposure needs at least one LOG.csv");
    if (!a.Has("standard")) return UsageError("exposure needs --standard ID (one of " + ExposureStandardsList() + ")");
    ExposureSetting setting;
    bool given = false;
    std::string error;
    if (!ExposureFromOptions(a, setting, given, error)) return UsageError(error);
    const std::string format = a.Get("format", "text");
    if (format != "text" && format != "csv" && format != "json")
        return UsageError("--format for exposure is one of text, csv, json");
    Exposure::DecisionSetting decision;
    if (!Exposure::DecisionFromOptions(a, decision, error)) return UsageError(error);

    std::vector<std::string> logs(a.Words.begin() + 1, a.Words.end());
    for (std::size_t i = 0; i < logs.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (logs[i] == logs[j]) return UsageError(logs[i] + " is given twice");
    std::vector<Exposure::Figures> all;
    if (!Exposure::AssessSurvey(setting, logs, a.Has("report"), all, error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return ExitFile;
    }
    Exposure::Spatial spatial = Exposure::SpatialOf(all);
    const Exposure::Conclusion conclusion = Exposure::Decide(decision, all, spatial);

    if (format == "csv")
        Exposure::WriteCsv(setting, all, spatial, decision, conclusion, stdout);
    else if (format == "json")
        Exposure::WriteJson(setting, all, spatial, decision, conclusion, stdout);
    else
        Exposure::WriteText(setting, all, spatial, decision, conclusion, stdout);
    if (a.Has("report")) {
        const std::string path = a.Get("report", "");
        std::FILE *report = std::fopen(path.c_str(), "wb");
        if (!report) {
            std::fprintf(stderr, "zelprobe: %s: cannot be created\n", path.c_str());
            return ExitFile;
        }
        Exposure::WriteReport(report, setting, all, spatial, logs, decision, conclusion);
        if (std::fclose(report) != 0) {
            std::fprintf(stderr, "zelprobe: %s: write error\n", path.c_str());
            return ExitFile;
        }
    }
    std::fflush(stdout);
    if (conclusion.ExitCode == ExitOk) return ExitOk;
    if (Exposure::AnyAbove(all, spatial, decision.LimitPercent))
        std::fprintf(stderr, "zelprobe: an average passes %s %% of the reference level\n",
                     Exposure::Fixed(decision.LimitPercent, 1).c_str());
    std::fprintf(stderr, "zelprobe: %s\n", AsUtf8(conclusion.Text).c_str());
    return conclusion.ExitCode;
}

}  // namespace

Command ExposureCommand() {
    return {"exposure",
            "LOG.csv...",
            "time-averaged fields of logs as a percentage of an exposure standard",
            {{"standard", "ID", "exposure standard: icnirp-2020-public, fcc-occupational, ... (docs/exposure.md)"},
             {"frequency", "F",
              "the field's frequency: Hz, or with a suffix (900MHz, 2.45GHz); for a broadband probe a band "
              "(80MHz-6GHz): its strictest level"},
             {"format", "FORMAT", "text (the default), csv or json"},
             {"report", "FILE", "also write a self-contained printable HTML report with plots"},
             {"fail-above", "PERCENT", "the limit, PERCENT of the reference level (default 100); exit 4 above it"},
             {"uncertainty", "U", "expanded uncertainty (k = 2) of the field: 2dB, or 25% (20 log10(1 + U/100) dB)"},
             {"decision", "RULE",
              "simple, guard-band or non-binary (ILAC-G8; default simple, non-binary with --uncertainty)"}},
            "Reads logs of zelprobe read --csv or zelprobe log (columns time, combined, units,\n"
            "and status, probe and elapsed_s where present) and gives per point: the reference\n"
            "level of --standard at --frequency (Hz, or 900MHz, 2.45GHz; or a band, 80MHz-6GHz,\n"
            "whose lowest level applies) with its source, the maximum reading, the maximum\n"
            "time average over the standard's averaging time and when, its percent of the level,\n"
            "the exposure ratio, its coverage and the time above the level; with several points\n"
            "also their spatial average. A point is a probe in its folder. Figures are in V/m,\n"
            "A/m or W/m2 whatever the units logged. Failed readings are gaps; a reading holds\n"
            "until the next only within three typical intervals of the log (at least 1 s) and\n"
            "never across a restart. A time going back within a point's logs is refused.\n"
            "Every output opens with one statement against the limit (--fail-above PERCENT of\n"
            "the level, default 100): within, exceeds, conditionally within, conditionally\n"
            "exceeds, or not decided when nothing was measured; --uncertainty U and --decision\n"
            "RULE decide with the measurement uncertainty (ILAC-G8:09/2019). With any of these\n"
            "three options the exit code follows the statement: 0 within, 4 exceeds, 5 the\n"
            "others. --format text (default), csv or json; --report FILE writes a\n"
            "self-contained printable HTML report with plots. Standards: icnirp-1998-public,\n"
            "icnirp-1998-occupational, icnirp-2020-public, icnirp-2020-occupational,\n"
            "icnirp-2020-local-public, icnirp-2020-local-occupational, fcc-public,\n"
            "fcc-occupational (docs/exposure.md).",
            RunExposure,
            TakesNone};
}
