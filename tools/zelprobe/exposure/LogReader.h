// The logs the exposure command reads, those of read --csv and of log (columns
// time, combined, units, and status and probe where present), as the
// readings of each measuring point.
#pragma once
#include <string>
#include <vector>

namespace Exposure {

struct LogRow {
    double Time;  // seconds since the epoch
    double Value;
    bool Valid;
    std::string Units;
};

struct Point {
    std::string Name;                // the probe column's value, else the file's
    std::vector<std::string> Files;  // the logs it came from
    std::vector<LogRow> Rows;
};

// Reads every log into its points, in the order they first appear: a log
// with a probe column gives a point per probe, one without is a point named
// after its file (with its folder where two logs share a file name). False,
// with the reason and where, at the first log that cannot be read.
bool ReadLogs(const std::vector<std::string> &logs, std::vector<Point> &points, std::string &error);

}  // namespace Exposure
