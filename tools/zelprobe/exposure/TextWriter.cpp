/*
 * Prints the finished figures as aligned plain text to an open stream: the conclusion and the
 * settings behind it first, one block for each point, then the spatial average or the reason there
 * is none. It works out no exposure figures itself; numbers, times and notes get their wording
 * from helper functions. The stream is neither opened nor closed here.
 */
#include "TextWriter.h"

#include <cmath>

#include "../common/Text.h"
#include "Format.h"

namespace Exposure {

void WriteText(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
               const DecisionSetting &decision, const Conclusion &conclusion, std::FILE *out,
               const SurveyNotes &survey) {
    // Handed to VerdictText for the points and for the spatial average alike, so both are worded
    // by the same rule.
    const bool bounds = decision.UncertaintyGiven;
    // The statement first, in the words of every other output.
    std::fprintf(out, "%s\n%s\n\n", AsUtf8(conclusion.Text).c_str(), conclusion.Rule.c_str());
    std::fprintf(out, "standard    %s (%s)\n", setting.Standard.c_str(), setting.Title.c_str());
    std::fprintf(out, "frequency   %s\n", FrequencyNote(setting).c_str());
    std::fprintf(out, "limit       %s\n", LimitText(decision).c_str());
    std::fprintf(out, "uncertainty %s\n", UncertaintyText(decision).c_str());
    // Names are padded to 11 characters, the length of "uncertainty", so these rows line up with
    // the four above.
    for (const auto &row : SurveyRows(survey, false))
        std::fprintf(out, "%-11s %s\n", row.first.c_str(), row.second.c_str());
    for (const Figures &f : all) {
        const ExposureLevel &l = f.Level;
        // Points into the level's own string, which outlives the loop body because f refers into
        // all.
        const char *u = l.SIUnits.c_str();
        std::fprintf(out, "\nprobe %s (%s)\n", AsUtf8(f.Name).c_str(), AsUtf8(Joined(f.Files, ", ")).c_str());
        for (const std::string &line : InstrumentText(f.Used, survey)) std::fprintf(out, "%s\n", AsUtf8(line).c_str());
        std::fprintf(out, "  reference level     %s %s %s, averaged over %s%s\n", l.Symbol, Value(l.Value).c_str(), u,
                     Duration(l.WindowSeconds).c_str(), PlaneWaveNote(l).c_str());
        std::fprintf(out, "  source              %s\n", l.Source.c_str());
        std::fprintf(out, "  readings            %d (%d failed%s), %s to %s, in %s\n", f.Counts.Readings, f.Counts.Gaps,
                     ReadingsNote(f).c_str(), When(f.First).c_str(), When(f.Last).c_str(), AsUtf8(f.Units).c_str());
        // A time that is not finite drops the " at ..." part. The joined text is a temporary that
        // lives until fprintf returns, so its c_str() may be passed here.
        std::fprintf(out, "  max instantaneous   %s %s%s\n", Value(f.Peaks.Instant).c_str(), u,
                     std::isfinite(f.Peaks.InstantAt) ? (" at " + When(f.Peaks.InstantAt)).c_str() : "");
        std::fprintf(out, "  max average         %s %s%s\n", Value(f.Peaks.Average).c_str(), u,
                     std::isfinite(f.Peaks.AverageAt) ? (", window ending " + When(f.Peaks.AverageAt)).c_str() : "");
        std::fprintf(out, "  percent of level    %s %%\n", Fixed(f.Percent, 1).c_str());
        std::fprintf(out, "  exposure ratio      %s\n", Value(f.Ratio).c_str());
        // Coverage is a fraction and is scaled here, 0.25 to 25; f.Percent above is passed on
        // unscaled.
        std::fprintf(out, "  coverage            %s %%%s\n", Fixed(100 * f.Peaks.Coverage, 1).c_str(),
                     PartialNote(f).c_str());
        if (!HoldNote(f).empty()) std::fprintf(out, "  gaps in time        %s\n", HoldNote(f).c_str());
        std::fprintf(out, "  time above level    %s\n", Duration(f.Counts.TimeAbove).c_str());
        std::fprintf(out, "  statement           %s\n", VerdictText(f.Decision, bounds).c_str());
    }
    // With no average and an empty Why, nothing is printed.
    if (spatial.Present)
        std::fprintf(out, "\nspatial average of %zu points: %s %s, %s %% of the level, exposure ratio %s; %s\n",
                     spatial.Points, Value(spatial.Average).c_str(), spatial.Level.SIUnits.c_str(),
                     Fixed(spatial.Percent, 1).c_str(), Value(spatial.Ratio).c_str(),
                     VerdictText(spatial.Decision, bounds).c_str());
    else if (!spatial.Why.empty())
        std::fprintf(out, "\nno spatial average: %s\n", AsUtf8(spatial.Why).c_str());
}

}  // namespace Exposure
