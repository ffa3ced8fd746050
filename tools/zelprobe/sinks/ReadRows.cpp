#include "ReadRows.h"

#include "../Host.h"
#include "../Status.h"
#include "../Text.h"

namespace Acquire {

std::string ReadCsvHeader(bool withProbe) {
    return withProbe ? "time,elapsed_s,probe,x,y,z,combined,units,status\n"
                     : "time,elapsed_s,x,y,z,combined,units,status\n";
}

std::string ReadCsvRow(const Record &r, bool withProbe) {
    const std::string units = Host::DisplayText(r.Units);
    return UtcTimestamp(r.TimeMs) + "," + Number(r.Elapsed, "%.3f") + "," +
           (withProbe ? CsvField(r.Identity->Key) + "," : std::string()) + Number(r.X, "%.7g") + "," +
           Number(r.Y, "%.7g") + "," + Number(r.Z, "%.7g") + "," + Number(r.Combined, "%.7g") + "," + CsvField(units) +
           "," + std::to_string(r.Status) + "\n";
}

std::string ReadLine(const Record &r, bool withProbe) {
    std::string line = (withProbe ? r.Identity->Key + "  " : std::string()) + "X " + Reading(r.X) + "  Y " +
                       Reading(r.Y) + "  Z " + Reading(r.Z) + "  combined " + Reading(r.Combined) + " " +
                       Host::DisplayText(r.Units);
    if (r.Status != 0) line += "  (" + Trim(Describe(r.Status)) + ")";
    return line;
}

}  // namespace Acquire
