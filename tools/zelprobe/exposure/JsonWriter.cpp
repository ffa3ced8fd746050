/*
 * Writes a whole assessment as one JSON object: the conclusion and its decision rule, the exposure
 * setting, the survey notes, one entry for each probe with its figures and instruments, and the
 * spatial average. WriteJson gathers the text in a string from small helpers for levels, verdicts
 * and times, then hands it to the stream in one call. It computes no figures of its own and relies
 * on the caller having finished them.
 */
#include "JsonWriter.h"

#include <cmath>

#include "../common/Json.h"
#include "../common/Text.h"
#include "Format.h"

namespace Exposure {

namespace {

// A complete object without a leading comma, used both for a probe's reference and for that of the
// spatial average.
std::string JsonLevel(const ExposureLevel &l) {
    return "{\"quantity\": " + Json::Quote(l.Symbol) + ", \"units\": " + Json::Quote(l.SIUnits) +
           ", \"value\": " + Json::Number(l.Value) + ", \"plane_wave\": " + (l.PlaneWave ? "true" : "false") +
           ", \"averaging_s\": " + Json::Number(l.WindowSeconds) + ", \"source\": " + Json::Quote(l.Source) + "}";
}

std::string JsonVerdict(const Verdict &v) {
    return "{\"statement\": " + Json::Quote(v.Words) + ", \"ilac_g8\": " + Json::Quote(v.Guidance) +
           ", \"lower_percent\": " + Json::Number(v.Lower) + ", \"upper_percent\": " + Json::Number(v.Upper) +
           ", \"over_range\": " + (v.OverRange ? "true" : "false") + "}";
}

// A time that is not finite, where there was none to note, becomes null instead of an empty
// string.
std::string JsonTime(double seconds) {
    return std::isfinite(seconds) ? Json::Quote(When(seconds)) : "null";
}

}  // namespace

// Takes its arguments as settled and leaves out open; closing it and checking it for errors stay
// with the caller.
void WriteJson(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
               const DecisionSetting &decision, const Conclusion &conclusion, std::FILE *out,
               const SurveyNotes &survey) {
    // The commas are placed by hand. SurveyJson and InstrumentJson bring their own leading comma
    // and no trailing one, so they must follow a finished member. The uncertainty in decibels is
    // null unless one was given, and the frequency range is null for a single frequency.
    std::string text =
        "{\n  \"statement\": " + Json::Quote(AsUtf8(conclusion.Text)) +
        ",\n  \"decision\": {\"statement\": " + Json::Quote(conclusion.Words) +
        ", \"ilac_g8\": " + Json::Quote(conclusion.Guidance) + ", \"text\": " + Json::Quote(AsUtf8(conclusion.Text)) +
        ", \"rule\": " + Json::Quote(decision.RuleId) + ", \"rule_title\": " + Json::Quote(decision.RuleTitle) +
        ", \"rule_text\": " + Json::Quote(conclusion.Rule) +
        ", \"limit_percent\": " + Json::Number(decision.LimitPercent) +
        ", \"uncertainty_db\": " + (decision.UncertaintyGiven ? Json::Number(decision.Decibels) : "null") +
        ", \"uncertainty_percent\": " + Json::Number(decision.UncertaintyPercent) +
        ", \"coverage_factor\": 2, \"exit_code\": " + std::to_string(conclusion.ExitCode) + "}" +
        ",\n  \"standard\": " + Json::Quote(setting.Standard) + ",\n  \"title\": " + Json::Quote(setting.Title) +
        ",\n  \"frequency_hz\": " + Json::Number(setting.Hertz) + ",\n  \"frequency_range_hz\": " +
        (setting.Range() ? "[" + Json::Number(setting.Hertz) + ", " + Json::Number(setting.HighHertz) + "]"
                         : std::string("null")) +
        SurveyJson(survey) + ",\n  \"probes\": [";
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Figures &f = all[i];
        std::string files;
        // The separator depends on what is already there, so no files at all gives an empty array.
        for (const std::string &file : f.Files) files += (files.empty() ? "" : ", ") + Json::Quote(AsUtf8(file));
        // "partial" follows from the coverage: 0.95 gives true and 1 gives false. The entry's
        // closing brace comes after the members from InstrumentJson.
        text += std::string(i ? "," : "") + "\n    {\"probe\": " + Json::Quote(AsUtf8(f.Name)) +
                ", \"folder\": " + Json::Quote(AsUtf8(f.Folder)) + ", \"files\": [" + files +
                "], \"units\": " + Json::Quote(AsUtf8(f.Units)) + ",\n     \"reference\": " + JsonLevel(f.Level) +
                ", \"reference_at_hz\": " + Json::Number(f.Level.AtHertz) +
                ",\n     \"readings\": " + std::to_string(f.Counts.Readings) +
                ", \"failed\": " + std::to_string(f.Counts.Gaps) + ", \"no_value\": " + std::to_string(f.NoValue) +
                ", \"over_range\": " + std::to_string(f.OverRange) + ", \"first\": " + JsonTime(f.First) +
                ", \"last\": " + JsonTime(f.Last) + ",\n     \"max_instant\": " + Json::Number(f.Peaks.Instant) +
                ", \"max_instant_time\": " + JsonTime(f.Peaks.InstantAt) +
                ",\n     \"max_average\": " + Json::Number(f.Peaks.Average) +
                ", \"max_average_time\": " + JsonTime(f.Peaks.AverageAt) +
                ", \"coverage\": " + Json::Number(f.Peaks.Coverage) +
                ", \"partial\": " + (f.Peaks.Coverage < 1 ? "true" : "false") +
                ", \"covered_s\": " + Json::Number(f.Counts.Covered) +
                ", \"hold_gaps\": " + std::to_string(f.HoldGaps) + ", \"restarts\": " + std::to_string(f.Restarts) +
                ",\n     \"percent\": " + Json::Number(f.Percent) + ", \"ratio\": " + Json::Number(f.Ratio) +
                ", \"time_above_s\": " + Json::Number(f.Counts.TimeAbove) +
                ",\n     \"decision\": " + JsonVerdict(f.Decision) + InstrumentJson(f.Used) + "}";
    }
    text += "\n  ],\n  \"spatial_average\": ";
    // The member is written in either case, with null for no average, so that readers can count on
    // finding it.
    if (spatial.Present)
        text += "{\"points\": " + std::to_string(spatial.Points) + ", \"value\": " + Json::Number(spatial.Average) +
                ", \"reference\": " + JsonLevel(spatial.Level) + ", \"percent\": " + Json::Number(spatial.Percent) +
                ", \"ratio\": " + Json::Number(spatial.Ratio) + ", \"decision\": " + JsonVerdict(spatial.Decision) +
                "}";
    else
        text += "null";
    // Exceeding the limit counts as failed only where a decision was asked for.
    const bool failed = decision.Asked && conclusion.Statement == ZELX_STATEMENT_EXCEEDS;
    // "fail_above" is null when no limit was given, while "limit_percent" in the decision above
    // still tells the one in use.
    text += ",\n  \"fail_above\": " + (decision.LimitGiven ? Json::Number(decision.LimitPercent) : "null") +
            ",\n  \"failed\": " + (failed ? "true" : "false") + "\n}\n";
    std::fputs(text.c_str(), out);
}

}  // namespace Exposure
