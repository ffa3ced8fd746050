#include "LogReader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "../common/Options.h"
#include "../common/Status.h"
#include "../common/Text.h"

namespace Exposure {

namespace {

std::vector<std::string> SplitCsv(const std::string &line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string Stem(const std::string &path) {
    std::string::size_type slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Reads one log (the columns of read --csv or of log's files: time,
// combined, units, and status and probe when present) into its points.
bool ReadLog(const std::string &path, const std::string &fallbackName, std::vector<Point> &points, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    std::string line;
    int number = 0;
    std::map<std::string, std::size_t> column;
    std::size_t readings = 0;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (Trim(line).empty()) continue;
        std::vector<std::string> fields = SplitCsv(line);
        for (std::string &f : fields) f = Trim(f);
        if (column.empty()) {
            for (std::size_t i = 0; i < fields.size(); ++i) column[fields[i]] = i;
            for (const char *needed : {"time", "combined", "units"})
                if (!column.count(needed)) {
                    error = path + ":1: no column \"" + needed +
                            "\" (a log of zelprobe read --csv or zelprobe log is needed)";
                    return false;
                }
            continue;
        }
        auto field = [&](const char *name) -> std::string {
            auto found = column.find(name);
            return found != column.end() && found->second < fields.size() ? fields[found->second] : std::string();
        };
        const std::string where = path + ":" + std::to_string(number) + ": ";
        LogRow row;
        if (!ParseUtcTimestamp(field("time"), row.Time)) {
            error = where + "the time \"" + field("time") + "\" is not a UTC time such as 2026-03-01T10:00:00.000Z";
            return false;
        }
        int status = 0;
        if (column.count("status") && !ParseInt(field("status"), status)) {
            error = where + "the status \"" + field("status") + "\" is not a number";
            return false;
        }
        row.Units = field("units");
        // A failed reading, or one without a usable value, is a gap.
        row.Valid = Usable(status) && ParseDouble(field("combined"), row.Value) && std::isfinite(row.Value);
        if (!row.Valid) row.Value = std::nan("");
        const std::string name = column.count("probe") ? field("probe") : fallbackName;
        auto point = std::find_if(points.begin(), points.end(), [&](const Point &p) { return p.Name == name; });
        if (point == points.end()) {
            points.push_back({name, {}, {}});
            point = points.end() - 1;
        }
        if (std::find(point->Files.begin(), point->Files.end(), path) == point->Files.end())
            point->Files.push_back(path);
        point->Rows.push_back(row);
        ++readings;
    }
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    if (column.empty() || readings == 0) {
        error = path + ": no readings (a header row and at least one reading are needed)";
        return false;
    }
    return true;
}

}  // namespace

bool ReadLogs(const std::vector<std::string> &logs, std::vector<Point> &points, std::string &error) {
    for (const std::string &log : logs) {
        std::string name = Stem(log);
        // Files of the same name in different folders stay apart.
        for (const std::string &other : logs)
            if (other != log && Stem(other) == name) name = log;
        if (!ReadLog(log, name, points, error)) return false;
    }
    return true;
}

}  // namespace Exposure
