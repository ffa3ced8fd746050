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
#include "../exposure/Instruments.h"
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

    Exposure::SurveyNotes survey;
    survey.Site = a.Get("site", "");
    survey.Operator = a.Get("operator", "");
    survey.Note = a.Get("note", "");
    if (a.Has("calibration-interval") && !Exposure::ParseCalibrationInterval(a.Get("calibration-interval", ""), survey))
        return UsageError("--calibration-interval needs a time such as 1y, 18m, 6w or 400d, or a due date YYYY-MM-DD");

    std::vector<std::string> logs(a.Words.begin() + 1, a.Words.end());
    for (std::size_t i = 0; i < logs.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (Exposure::NormalPath(logs[i]) == Exposure::NormalPath(logs[j]))
                return UsageError(logs[i] + " is given twice" + (logs[i] == logs[j] ? "" : " (as " + logs[j] + ")"));
    std::vector<Exposure::Figures> all;
    std::vector<std::string> notes;
    if (!Exposure::AssessSurvey(setting, logs, a.Has("report"), all, notes, error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return ExitFile;
    }
    for (const std::string &note : notes) std::fprintf(stderr, "zelprobe: %s\n", note.c_str());
    for (Exposure::Figures &f : all) f.Used = Exposure::InstrumentsOf(f.Records, f.Probe, survey);
    Exposure::Spatial spatial = Exposure::SpatialOf(all);
    const Exposure::Conclusion conclusion = Exposure::Decide(decision, all, spatial);

    if (format == "csv")
        Exposure::WriteCsv(setting, all, spatial, decision, conclusion, stdout, survey);
    else if (format == "json")
        Exposure::WriteJson(setting, all, spatial, decision, conclusion, stdout, survey);
    else
        Exposure::WriteText(setting, all, spatial, decision, conclusion, stdout, survey);
    if (a.Has("report")) {
        const std::string path = a.Get("report", "");
        std::FILE *report = std::fopen(path.c_str(), "wb");
        if (!report) {
            std::fprintf(stderr, "zelprobe: %s: cannot be created\n", path.c_str());
            return ExitFile;
        }
        Exposure::WriteReport(report, setting, all, spatial, logs, decision, conclusion, survey);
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
              "simple, guard-band or non-binary (ILAC-G8; default simple, non-binary with --uncertainty)"},
             {"calibration-interval", "TIME",
              "flag an instrument read after its calibration date plus TIME (1y, 18m, 6w, 400d), or on or after "
              "a due date YYYY-MM-DD"},
             {"site", "TEXT", "the site measured, in the report's header and the json"},
             {"operator", "TEXT", "who measured, in the report's header and the json"},
             {"note", "TEXT", "a note for the report's header and the json"}},
            "Reads logs of zelprobe read --csv or zelprobe log (columns time, combined, units,\n"
            "and status, probe and elapsed_s where present) and gives per point: the reference\n"
            "level of --standard at --frequency (Hz, or 900MHz, 2.45GHz; or a band, 80MHz-6GHz,\n"
            "whose lowest level applies) with its source, the maximum reading, the maximum\n"
            "time average over the standard's averaging time and when, its percent of the level,\n"
            "the exposure ratio, its coverage and the time above the level; with several points\n"
            "also their spatial average. A point is a probe in its folder. Figures are in V/m,\n"
            "A/m or W/m2 whatever the units logged. Failed readings, and values that are no\n"
            "field (empty, not a number, NaN, negative), are gaps; readings over the probe's\n"
            "range (status 10, 26, or an infinite value) are lower bounds, never within a limit.\n"
            "A reading holds until the next only within three typical intervals of the log (at\n"
            "least 1 s) and never across a restart. A time going back within a point's logs is\n"
            "refused. Every output opens with one statement against the limit (--fail-above\n"
            "PERCENT of the level, default 100): within, exceeds, conditionally within,\n"
            "conditionally exceeds, or not decided when nothing was measured (or over range,\n"
            "where it would be within); --uncertainty U and --decision RULE decide with the\n"
            "measurement uncertainty (ILAC-G8:09/2019). With any of these three options the\n"
            "exit code follows the statement: 0 within, 4 exceeds, 5 the others. --format\n"
            "text (default), csv or json; --report FILE writes a self-contained printable\n"
            "HTML report with plots. Each point names its instruments (model, serial,\n"
            "firmware, calibration date, settings, correction) from the NAME.instruments.jsonl\n"
            "files beside the logs, and says when its logs hold more than one;\n"
            "--calibration-interval 1y flags a calibration older than that at a reading (or a\n"
            "due date, 2027-01-31: readings from that day on).\n"
            "Standards: icnirp-1998-public,\n"
            "icnirp-1998-occupational, icnirp-2020-public, icnirp-2020-occupational,\n"
            "icnirp-2020-local-public, icnirp-2020-local-occupational, fcc-public,\n"
            "fcc-occupational (docs/exposure.md).",
            RunExposure,
            TakesNone};
}
