#include "ReadRows.h"

#include <cmath>

#include "../common/Status.h"
#include "../common/Text.h"
#include "../host/Host.h"

namespace Acquire {

std::string ReadCsvHeader(bool withProbe, bool exposure) {
    return std::string(withProbe ? "time,elapsed_s,probe,x,y,z,combined,units,status"
                                 : "time,elapsed_s,x,y,z,combined,units,status") +
           (exposure ? ",average,percent,coverage\n" : "\n");
}

namespace {
// A figure that is not known yet is an empty field.
std::string Known(double v, const char *format) {
    return std::isfinite(v) ? Number(v, format) : std::string();
}
}  // namespace

std::string ExposureFields(const Record &r) {
    if (!r.HasExposure) return ",,,";
    return "," + Known(r.ExposureAverage, "%.7g") + "," + Known(r.ExposurePercent, "%.4g") + "," +
           Number(r.ExposureCoverage, "%.4g");
}

std::string ReadCsvRow(const Record &r, bool withProbe, bool exposure) {
    const std::string units = Host::DisplayText(r.Units);
    std::string row = UtcTimestamp(r.TimeMs) + "," + Number(r.Elapsed, "%.3f") + "," +
                      (withProbe ? CsvField(r.Identity->Key) + "," : std::string()) + Number(r.X, "%.7g") + "," +
                      Number(r.Y, "%.7g") + "," + Number(r.Z, "%.7g") + "," + Number(r.Combined, "%.7g") + "," +
                      CsvField(units) + "," + std::to_string(r.Status);
    if (exposure) row += ExposureFields(r);
    return row + "\n";
}

std::string ReadLine(const Record &r, bool withProbe) {
    std::string line = (withProbe ? r.Identity->Key + "  " : std::string()) + "X " + Reading(r.X) + "  Y " +
                       Reading(r.Y) + "  Z " + Reading(r.Z) + "  combined " + Reading(r.Combined) + " " +
                       Host::DisplayText(r.Units);
    if (r.HasExposure && std::isfinite(r.ExposureAverage))
        line += "  average " + Reading(r.ExposureAverage) + " " + Host::DisplayText(r.Units) + " " +
                Number(r.ExposurePercent, "%.1f") + " %" +
                (r.ExposureCoverage < 1 ? " (partial, " + Number(100 * r.ExposureCoverage, "%.3g") + " % of the window)"
                                        : "");
    if (r.Status != 0) line += "  (" + Trim(Describe(r.Status)) + ")";
    return line;
}

}  // namespace Acquire
