// `zelprobe exposure LOG.csv...`: time-averaged fields of logged readings as
// a percentage of an exposure standard's reference levels.
#include "../exposure/Exposure.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/Options.h"
#include "../common/Status.h"
#include "../exposure/Assessment.h"
#include "../exposure/CsvWriter.h"
#include "../exposure/Format.h"
#include "../exposure/JsonWriter.h"
#include "../exposure/LogReader.h"
#include "../exposure/ReportWriter.h"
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
    double failAbove = std::nan("");
    if (a.Has("fail-above") && (!ParseDouble(a.Get("fail-above", ""), failAbove) || failAbove < 0))
        return UsageError("--fail-above needs a percentage of the reference level, 0 or more");

    std::vector<std::string> logs(a.Words.begin() + 1, a.Words.end());
    for (std::size_t i = 0; i < logs.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (logs[i] == logs[j]) return UsageError(logs[i] + " is given twice");
    std::vector<Exposure::Point> points;
    std::vector<Exposure::Figures> all;
    if (!Exposure::ReadLogs(logs, points, error) || !Exposure::AssessPoints(setting, points, all, error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return ExitFile;
    }
    const Exposure::Spatial spatial = Exposure::SpatialOf(all);
    const bool failed = std::isfinite(failAbove) && Exposure::AnyAbove(all, spatial, failAbove);

    if (format == "csv")
        Exposure::WriteCsv(setting, all, spatial, stdout);
    else if (format == "json")
        Exposure::WriteJson(setting, all, spatial, failAbove, failed, stdout);
    else
        Exposure::WriteText(setting, all, spatial, stdout);
    if (a.Has("report")) {
        const std::string path = a.Get("report", "");
        std::FILE *report = std::fopen(path.c_str(), "wb");
        if (!report) {
            std::fprintf(stderr, "zelprobe: %s: cannot be created\n", path.c_str());
            return ExitFile;
        }
        Exposure::WriteReport(report, setting, all, spatial, logs, failAbove, failed);
        if (std::fclose(report) != 0) {
            std::fprintf(stderr, "zelprobe: %s: write error\n", path.c_str());
            return ExitFile;
        }
    }
    std::fflush(stdout);
    if (failed) {
        std::fprintf(stderr, "zelprobe: an average passes %s %% of the reference level\n",
                     Exposure::Fixed(failAbove, 1).c_str());
        return ExitAbove;
    }
    return ExitOk;
}

}  // namespace

Command ExposureCommand() {
    return {"exposure",
            "LOG.csv...",
            "time-averaged fields of logs as a percentage of an exposure standard",
            {{"standard", "ID", "exposure standard: icnirp-2020-public, fcc-occupational, ... (docs/exposure.md)"},
             {"frequency", "F", "the field's frequency: Hz, or with a suffix (900MHz, 2.45GHz)"},
             {"format", "FORMAT", "text (the default), csv or json"},
             {"report", "FILE", "also write a self-contained printable HTML report with plots"},
             {"fail-above", "PERCENT", "exit 4 when any time average passes PERCENT of the reference level"}},
            "Reads logs of zelprobe read --csv or zelprobe log (columns time, combined, units,\n"
            "and status and probe where present) and gives per probe: the reference level of\n"
            "--standard at --frequency (Hz, or 900MHz, 2.45GHz) with its source, the maximum\n"
            "reading, the maximum time average over the standard's averaging time and when,\n"
            "its percent of the level, the exposure ratio, its coverage and the time above the\n"
            "level; with several probes or logs (points of one survey) also their spatial\n"
            "average. Figures are in V/m, A/m or W/m2 whatever the units logged. Failed\n"
            "readings are gaps. --format text (default), csv or json; --report FILE writes a\n"
            "self-contained printable HTML report with plots. --fail-above PERCENT exits 4\n"
            "when any average passes PERCENT. Standards: icnirp-1998-public,\n"
            "icnirp-1998-occupational, icnirp-2020-public, icnirp-2020-occupational,\n"
            "icnirp-2020-local-public, icnirp-2020-local-occupational, fcc-public,\n"
            "fcc-occupational (docs/exposure.md).",
            RunExposure};
}
