#include "TextWriter.h"

#include "../common/Text.h"
#include "Format.h"

namespace Exposure {

void WriteText(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
               std::FILE *out) {
    std::fprintf(out, "standard    %s (%s)\n", setting.Standard.c_str(), setting.Title.c_str());
    std::fprintf(out, "frequency   %s\n", setting.FrequencyText.c_str());
    for (const Figures &f : all) {
        const ExposureLevel &l = f.Level;
        const char *u = l.SIUnits.c_str();
        std::fprintf(out, "\nprobe %s (%s)\n", f.Name.c_str(), Joined(f.Files, ", ").c_str());
        std::fprintf(out, "  reference level     %s %s %s, averaged over %s%s\n", l.Symbol, Value(l.Value).c_str(), u,
                     Duration(l.WindowSeconds).c_str(), PlaneWaveNote(l).c_str());
        std::fprintf(out, "  source              %s\n", l.Source.c_str());
        std::fprintf(out, "  readings            %d (%d failed), %s to %s, in %s\n", f.Counts.Readings, f.Counts.Gaps,
                     When(f.First).c_str(), When(f.Last).c_str(), AsUtf8(f.Units).c_str());
        std::fprintf(out, "  max instantaneous   %s %s at %s\n", Value(f.Peaks.Instant).c_str(), u,
                     When(f.Peaks.InstantAt).c_str());
        std::fprintf(out, "  max average         %s %s, window ending %s\n", Value(f.Peaks.Average).c_str(), u,
                     When(f.Peaks.AverageAt).c_str());
        std::fprintf(out, "  percent of level    %s %%\n", Fixed(f.Percent, 1).c_str());
        std::fprintf(out, "  exposure ratio      %s\n", Value(f.Ratio).c_str());
        std::fprintf(out, "  coverage            %s %%%s\n", Fixed(100 * f.Peaks.Coverage, 1).c_str(),
                     PartialNote(f).c_str());
        std::fprintf(out, "  time above level    %s\n", Duration(f.Counts.TimeAbove).c_str());
    }
    if (spatial.Present)
        std::fprintf(out, "\nspatial average of %zu points: %s %s, %s %% of the level, exposure ratio %s\n",
                     spatial.Points, Value(spatial.Average).c_str(), spatial.Level.SIUnits.c_str(),
                     Fixed(spatial.Percent, 1).c_str(), Value(spatial.Ratio).c_str());
    else if (!spatial.Why.empty())
        std::fprintf(out, "\nno spatial average: %s\n", spatial.Why.c_str());
}

}  // namespace Exposure
