#include "CsvWriter.h"

#include "../common/Text.h"
#include "Format.h"

namespace Exposure {

namespace {

// The decision's columns, after the figures'.
std::string DecisionColumns(const DecisionSetting &d, const Verdict &v) {
    return "," + Plain(d.LimitPercent) + "," + Plain(d.Decibels) + "," + Plain(d.UncertaintyPercent) + "," + d.RuleId +
           "," + Plain(v.Lower) + "," + Plain(v.Upper) + "," + v.Words + "," + v.Guidance;
}

}  // namespace

void WriteCsv(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
              const DecisionSetting &decision, const Conclusion &, std::FILE *out, const SurveyNotes &) {
    std::fputs(
        ("probe,files,standard,frequency_hz,quantity,units,reference,plane_wave,averaging_s,source,readings,failed,"
         "first,last,max_instant,max_instant_time,max_average,max_average_time,coverage,partial,percent,ratio,"
         "time_above_s,folder,frequency_high_hz,level_at_hz,limit_percent,uncertainty_db,uncertainty_percent,"
         "decision,lower_percent,upper_percent,statement,ilac_g8,no_value,over_range" +
         InstrumentCsvHeader() + "\n")
            .c_str(),
        out);
    for (const Figures &f : all) {
        const ExposureLevel &l = f.Level;
        std::fprintf(
            out, "%s,%s,%s,%s,%s,%s,%s,%d,%s,%s,%d,%d,%s,%s,%s,%s,%s,%s,%s,%d,%s,%s,%s,%s,%s,%s%s,%zu,%zu%s\n",
            CsvField(AsUtf8(f.Name)).c_str(), CsvField(AsUtf8(Joined(f.Files, ";"))).c_str(), setting.Standard.c_str(),
            Plain(setting.Hertz).c_str(), l.Symbol, l.SIUnits.c_str(), Plain(l.Value).c_str(), l.PlaneWave ? 1 : 0,
            Plain(l.WindowSeconds).c_str(), CsvField(l.Source).c_str(), f.Counts.Readings, f.Counts.Gaps,
            When(f.First).c_str(), When(f.Last).c_str(), Plain(f.Peaks.Instant).c_str(),
            When(f.Peaks.InstantAt).c_str(), Plain(f.Peaks.Average).c_str(), When(f.Peaks.AverageAt).c_str(),
            Plain(f.Peaks.Coverage).c_str(), f.Peaks.Coverage < 1 ? 1 : 0, Plain(f.Percent).c_str(),
            Plain(f.Ratio).c_str(), Plain(f.Counts.TimeAbove).c_str(), CsvField(AsUtf8(f.Folder)).c_str(),
            Plain(setting.HighHertz).c_str(), Plain(l.AtHertz).c_str(), DecisionColumns(decision, f.Decision).c_str(),
            f.NoValue, f.OverRange, InstrumentCsvFields(f.Used).c_str());
    }
    if (spatial.Present) {
        const ExposureLevel &l = spatial.Level;
        std::fprintf(out, "spatial average,%zu points,%s,%s,%s,%s,%s,%d,%s,%s,,,,,,,%s,,,,%s,%s,,,%s,%s%s,,%s\n",
                     spatial.Points, setting.Standard.c_str(), Plain(setting.Hertz).c_str(), l.Symbol,
                     l.SIUnits.c_str(), Plain(l.Value).c_str(), l.PlaneWave ? 1 : 0, Plain(l.WindowSeconds).c_str(),
                     CsvField(l.Source).c_str(), Plain(spatial.Average).c_str(), Plain(spatial.Percent).c_str(),
                     Plain(spatial.Ratio).c_str(), Plain(setting.HighHertz).c_str(), Plain(l.AtHertz).c_str(),
                     DecisionColumns(decision, spatial.Decision).c_str(), InstrumentCsvEmpty().c_str());
    }
}

}  // namespace Exposure
