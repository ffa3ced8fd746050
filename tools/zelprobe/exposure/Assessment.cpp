#include "Assessment.h"

#include <algorithm>
#include <cmath>

#include "ZELProbe.h"

namespace Exposure {

bool Assess(const ExposureSetting &setting, Point &point, Figures &out, std::string &error) {
    std::stable_sort(point.Rows.begin(), point.Rows.end(),
                     [](const LogRow &a, const LogRow &b) { return a.Time < b.Time; });
    out.Name = point.Name;
    out.Files = point.Files;
    // Every row's units decide its quantity; the first gives the level.
    for (const LogRow &row : point.Rows) {
        if (row.Units.empty() && !row.Valid) continue;
        ExposureLevel level;
        if (!ExposureLevelFor(setting, row.Units, level, error)) {
            error = "probe " + point.Name + ": " + error;
            return false;
        }
        if (out.Units.empty()) {
            out.Units = row.Units;
            out.Level = level;
        } else if (level.Quantity != out.Level.Quantity) {
            error = "probe " + point.Name + ": readings in " + out.Units + " and in " + row.Units +
                    " measure different quantities";
            return false;
        }
    }
    if (out.Units.empty()) {
        error = "probe " + point.Name + ": no reading names its units";
        return false;
    }
    ExposureTracker tracker(out.Level);
    for (const LogRow &row : point.Rows) {
        ExposureLevel level = out.Level;
        double toSI = out.Level.ToSI;
        if (row.Valid && row.Units != out.Units) {
            ExposureLevelFor(setting, row.Units, level, error);
            toSI = level.ToSI;
        }
        // The tracker converts with the first units; readings in others come scaled to them.
        const double value = row.Valid ? row.Value * toSI / out.Level.ToSI : row.Value;
        tracker.Add(row.Time, value, row.Valid);
        ExposureTracker::Now now{};
        tracker.Average(row.Time, now);
        out.Times.push_back(row.Time);
        out.Field.push_back(row.Valid ? value * out.Level.ToSI : std::nan(""));
        out.Running.push_back(now.Average);
    }
    tracker.Maximum(out.Peaks);
    tracker.Totals(out.Counts);
    tracker.Percent(out.Peaks.Average, out.Percent, out.Ratio);
    out.First = point.Rows.front().Time;
    out.Last = point.Rows.back().Time;
    return true;
}

bool AssessPoints(const ExposureSetting &setting, std::vector<Point> &points, std::vector<Figures> &all,
                  std::string &error) {
    all = std::vector<Figures>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!Assess(setting, points[i], all[i], error)) return false;
    return true;
}

Spatial SpatialOf(const std::vector<Figures> &all) {
    Spatial s;
    if (all.size() < 2) return s;
    std::vector<double> values;
    for (const Figures &f : all) {
        if (f.Level.Quantity != all.front().Level.Quantity) {
            s.Why = "the points measure different quantities";
            return s;
        }
        if (!std::isfinite(f.Peaks.Average)) {
            s.Why = "point " + f.Name + " has no average";
            return s;
        }
        values.push_back(f.Peaks.Average);
    }
    s.Level = all.front().Level;
    if (ZELX_ExposureSpatialAverage(s.Level.Quantity, values.data(), static_cast<int>(values.size()), &s.Average) != 0)
        return s;
    ExposureTracker tracker(s.Level);
    tracker.Percent(s.Average, s.Percent, s.Ratio);
    s.Points = values.size();
    s.Present = true;
    return s;
}

bool AnyAbove(const std::vector<Figures> &all, const Spatial &spatial, double percent) {
    bool failed = false;
    for (const Figures &f : all) failed = failed || f.Percent > percent;
    return failed || (spatial.Present && spatial.Percent > percent);
}

}  // namespace Exposure
