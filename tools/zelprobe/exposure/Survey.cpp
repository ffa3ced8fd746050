/*
 * Turns a list of log files into one set of figures per point, in two passes. The first pass opens
 * each log just for the time of its first reading and sorts the logs by it; the second streams
 * their rows into the PointAssessment of the point they belong to. After that the points go back
 * to the order of the logs as given, are finished and get their names. The first failure ends the
 * work with false and its text in error.
 */
#include "Survey.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Exposure {

namespace {

// The file name without its last extension: "a/day.1.csv" gives "day.1". A dot in first place
// belongs to the name, so ".csv" stays whole instead of becoming empty.
std::string Stem(const std::string &path) {
    const std::string::size_type slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Assessment is held by pointer, so growing or sorting the list of points moves the pointer and
// leaves the assessment where it is.
struct Point {
    std::string Folder, Probe;
    std::size_t FirstLog;  // where it first appears, for the order of the outputs
    long FirstLine;
    std::unique_ptr<PointAssessment> Assessment;
};

}  // namespace

std::string NormalPath(const std::string &path) {
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    // Leading separators (a root, a share) stay as they are.
    std::size_t i = 0;
    while (i < path.size() && separator(path[i])) ++i;
    std::string out = path.substr(0, i);
    const std::size_t root = out.size();
    while (i < path.size()) {
        std::size_t j = i;
        while (j < path.size() && !separator(path[j])) ++j;
        const std::string part = path.substr(i, j - i);
        if (!part.empty() && part != ".") {
            // The separator in front of this part is reused, so a backslash stays one; "/a//b"
            // becomes "/a/b". The first part gets none, since the leading separators are already
            // in out.
            if (out.size() > root) out += path[i - 1];
            out += part;
        }
        i = j + 1;
    }
    return out.empty() ? "." : out;
}

std::string FolderOf(const std::string &path) {
    const std::string::size_type slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // A log directly under the root keeps the separator: "/a.csv" gives "/", not an empty name.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool AssessSurvey(const ExposureSetting &setting, const std::vector<std::string> &logs, bool plot,
                  std::vector<Figures> &out, std::vector<std::string> &notes, std::string &error) {
    // The time of each log's first reading: a point's daily files in the order of their times.
    std::vector<std::pair<double, std::size_t>> order;
    LogRow row;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        LogReader stream;
        if (!stream.Open(logs[i], error)) return false;
        if (!stream.Next(row, error)) {
            // Next gives false both at the end of a log and on a failure; error tells them apart,
            // so it must be empty when this function is called.
            if (error.empty()) error = logs[i] + ": no readings (a header row and at least one reading are needed)";
            return false;
        }
        order.push_back({row.Time, i});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<double, std::size_t> &a, const std::pair<double, std::size_t> &b) {
                         return a.first < b.first;
                     });

    std::vector<Point> points;
    for (const auto &entry : order) {
        const std::string &path = logs[entry.second];
        // One folder however it is spelled ("logs", "./logs/"): a point's daily files are one point.
        const std::string folder = FolderOf(NormalPath(path)), stem = Stem(path);
        LogReader stream;
        if (!stream.Open(path, error)) return false;
        // The points of this log, the last one found first: rows of one probe come in runs.
        std::vector<std::size_t> here;
        // An index rather than a reference, because push_back below may move the points.
        std::size_t last = 0;
        bool haveLast = false;
        while (stream.Next(row, error)) {
            const std::string &probe = stream.HasProbeColumn() ? row.Probe : stem;
            if (!haveLast || points[last].Probe != probe) {
                haveLast = false;
                for (std::size_t p : here)
                    if (points[p].Probe == probe) {
                        last = p;
                        haveLast = true;
                        break;
                    }
                if (!haveLast) {
                    // Reached once per probe and log: the point may already exist from an earlier
                    // daily file of the same folder.
                    for (std::size_t p = 0; p < points.size() && !haveLast; ++p)
                        if (points[p].Folder == folder && points[p].Probe == probe) {
                            last = p;
                            haveLast = true;
                        }
                    if (!haveLast) {
                        points.push_back(
                            {folder, probe, entry.second, row.Line,
                             std::unique_ptr<PointAssessment>(new PointAssessment(setting, folder, probe, plot))});
                        last = points.size() - 1;
                        haveLast = true;
                    }
                    // Logs are read by time, not as given, so a later read can lower the first
                    // appearance. With the logs {day 2, day 1}, day 1 is read first and sets
                    // FirstLog to 1, then day 2 lowers it to 0.
                    if (points[last].FirstLog > entry.second ||
                        (points[last].FirstLog == entry.second && points[last].FirstLine > row.Line)) {
                        points[last].FirstLog = entry.second;
                        points[last].FirstLine = row.Line;
                    }
                    here.push_back(last);
                }
            }
            if (!points[last].Assessment->Add(row, path, error)) return false;
        }
        if (!error.empty()) return false;
        if (stream.IncompleteLine())
            notes.push_back(path + ":" + std::to_string(stream.IncompleteLine()) +
                            ": the last line is incomplete (no newline: still being written, or cut off) and is "
                            "not read");
    }

    std::stable_sort(points.begin(), points.end(), [](const Point &a, const Point &b) {
        return a.FirstLog != b.FirstLog ? a.FirstLog < b.FirstLog : a.FirstLine < b.FirstLine;
    });
    out.clear();
    out.resize(points.size());
    auto last = [](const std::string &folder) {
        const std::string::size_type slash = folder.find_last_of("/\\");
        return slash == std::string::npos || slash + 1 == folder.size() ? folder : folder.substr(slash + 1);
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].Assessment->Finish(out[i], error)) return false;
        // One probe at several points: each named with its folder's own name, or the whole folder
        // where those repeat too.
        std::size_t same = 0, sameLast = 0;
        for (const Point &other : points)
            if (other.Probe == points[i].Probe) {
                ++same;
                sameLast += last(other.Folder) == last(points[i].Folder) ? 1 : 0;
            }
        // Probe P in "a/roof" and "a/yard" has same 2 and sameLast 1, which gives "P (roof)" and
        // "P (yard)"; in "a/roof" and "b/roof" sameLast is 2 and the whole folders are shown.
        out[i].Name = same < 2       ? points[i].Probe
                      : sameLast < 2 ? points[i].Probe + " (" + last(points[i].Folder) + ")"
                                     : points[i].Probe + " (" + points[i].Folder + ")";
    }
    return true;
}

}  // namespace Exposure
