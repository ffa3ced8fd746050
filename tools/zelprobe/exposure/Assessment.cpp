/*
 * Turns a point's log rows into its exposure figures and then compares and combines points.
 * PointAssessment::Add checks each row's time and units and holds rows back until the log's pace
 * is known; Emit then feeds them to the tracker and the plot, with Cut inserting a gap where a
 * reading would hold too long. Finish must come once, after the last row, since it flushes waiting
 * rows and moves the figures out. SpatialOf and AnyAbove work on those finished figures.
 */
#include "Assessment.h"

#include <algorithm>
#include <cmath>

#include "../common/Text.h"

namespace Exposure {

namespace {
const double NaN = std::nan("");

std::string Stamp(double seconds) {
    // Rounded, because a time such as 0.678 s may be stored slightly low and truncation would then
    // lose a millisecond.
    return UtcTimestamp(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}
}  // namespace

Verdict::Verdict() : Lower(NaN), Upper(NaN) {}

PlotColumns::Column::Column() : FieldMax(NaN), Average(NaN) {}

void PlotColumns::Add(double t, double field, double average, bool breakBefore) {
    if (Cells.empty()) {
        Cells.resize(Count);
        Origin = t;
    }
    std::size_t index = static_cast<std::size_t>(std::max(0.0, (t - Origin) / Width));
    // 700 columns of 0.001 s cover 0.7 s. A reading 1 s after Origin falls near index 1000, so one
    // doubling to 0.002 s brings it near 500; a long gap may need several.
    while (index >= Count) {
        // Twice as wide: each pair of columns becomes one.
        for (std::size_t i = 0; i < Count / 2; ++i) {
            // Merging in place is possible because the pair is copied into m before Cells[i] is
            // written, and 2 * i is never below i.
            const Column &a = Cells[2 * i], &b = Cells[2 * i + 1];
            Column m = a;
            if (!a.Any) {
                m = b;
            } else if (b.Any) {
                m.Time = b.Time;
                // The negated test is also true when either side is NaN, so a column with only
                // failed readings does not wipe out the other's maximum.
                if (!(b.FieldMax <= m.FieldMax)) m.FieldMax = std::isnan(b.FieldMax) ? a.FieldMax : b.FieldMax;
                if (std::isfinite(b.Average)) m.Average = b.Average;
                // A gap that ended at the start of b now lies inside the merged column; a's own
                // BreakBefore came along with the copy.
                m.BreakInside = a.BreakInside || b.BreakBefore || b.BreakInside;
            }
            Cells[i] = m;
        }
        std::fill(Cells.begin() + Count / 2, Cells.end(), Column());
        Width *= 2;
        index = static_cast<std::size_t>((t - Origin) / Width);
    }
    Column &c = Cells[index];
    if (!c.Any)
        c.BreakBefore = breakBefore;
    else if (breakBefore)
        c.BreakInside = true;
    c.Any = true;
    c.Time = t;
    // FieldMax starts as NaN, and comparing with NaN is false, so the negation lets the first
    // finite field in.
    if (std::isfinite(field) && !(field <= c.FieldMax)) c.FieldMax = field;
    if (std::isfinite(average)) c.Average = average;
}

PointAssessment::PointAssessment(const ExposureSetting &setting, const std::string &folder, const std::string &probe,
                                 bool plot)
    : Setting(setting), WithPlot(plot) {
    Out.Folder = folder;
    Out.Probe = probe;
}

PointAssessment::~PointAssessment() = default;

bool PointAssessment::Add(const LogRow &row, const std::string &file, std::string &error) {
    NoteRecord(Out.Records, row, file);
    auto who = [this] { return "probe " + Out.Probe + ": "; };
    if (HaveRow && row.Time < LastTime) {
        // Never sorted in: readings after a clock was set back would blend with those before.
        error = file + ":" + std::to_string(row.Line) + ": the time steps back from " + Stamp(LastTime) + " (" +
                *LastFile + ":" + std::to_string(LastLine) + ") to " + Stamp(row.Time) +
                ", as when the clock is set back; readings out of order are not assessed (split the log there)";
        return false;
    }
    // The address is compared first so that the list is searched only when the file changes;
    // callers should pass the same string object for all rows of one file.
    if (&file != LastFile && std::find(Out.Files.begin(), Out.Files.end(), file) == Out.Files.end())
        Out.Files.push_back(file);
    if (!HaveRow) Out.First = row.Time;
    Out.Last = row.Time;
    double factor = 1;
    // A failed row without units settles nothing, but a valid one comes in here even with empty
    // units, so that ExposureLevelFor judges them.
    if (!row.Units.empty() || row.Valid) {
        if (!HaveLevel) {
            if (!ExposureLevelFor(Setting, row.Units, Out.Level, error)) {
                error = who() + error;
                return false;
            }
            Out.Units = row.Units;
            HaveLevel = true;
            Tracker.reset(new ExposureTracker(Out.Level));
            // All leading failed rows become one gap entry at the time of the first; Finish adds
            // the others back to the counts.
            if (Leading > 0) Waiting.push_back({LeadingTime, NaN, false});
        } else if (row.Units != Out.Units) {
            // The last differing units are remembered with their factor, so the level is looked up
            // again only when the units change to yet others.
            if (row.Units != OtherUnits) {
                ExposureLevel other;
                if (!ExposureLevelFor(Setting, row.Units, other, error)) {
                    error = who() + error;
                    return false;
                }
                if (other.Quantity != Out.Level.Quantity) {
                    error =
                        who() + "readings in " + Out.Units + " and in " + row.Units + " measure different quantities";
                    return false;
                }
                OtherUnits = row.Units;
                // Readings in other units come scaled to the first ones'.
                OtherFactor = other.ToSI / Out.Level.ToSI;
            }
            factor = OtherFactor;
        }
    }
    if (row.OverRange) ++Out.OverRange;
    if (row.NoValue) ++Out.NoValue;
    // Elapsed time going from 120 back to 0 marks a new run; a missing elapsed time on either row
    // does not.
    const bool restart =
        HaveRow && std::isfinite(row.Elapsed) && std::isfinite(LastElapsed) && row.Elapsed < LastElapsed;
    HaveRow = true;
    LastTime = row.Time;
    LastElapsed = row.Elapsed;
    LastFile = &file;
    LastLine = row.Line;
    if (!HaveLevel) {
        // A failed reading before any names its units: a gap from the first of them on.
        if (Leading++ == 0) LeadingTime = row.Time;
        return true;
    }
    if (restart) {
        // A new run: the last reading of the old one holds one interval at most.
        ++Out.Restarts;
        // The order matters: the old run's waiting rows go out at that run's own pace, Cut then
        // ends the last of them, and only afterwards is the pace forgotten so that the new run
        // measures its own.
        FlushPending();
        Cut(row.Time);
        Paced = false;
    }
    Waiting.push_back({row.Time, row.Valid ? row.Value * factor : NaN, row.Valid});
    // Sixteen intervals need 17 rows, so the 17th releases them all. FlushPending sets Paced and
    // empties Waiting; later rows pass straight through below.
    if (!Paced && Waiting.size() > PaceRows) FlushPending();
    if (Paced) {
        for (const Pending &p : Waiting) Emit(p);
        Waiting.clear();
    }
    return true;
}

void PointAssessment::FlushPending() {
    if (Waiting.empty()) return;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < Waiting.size(); ++i)
        if (Waiting[i].Time > Waiting[i - 1].Time) intervals.push_back(Waiting[i].Time - Waiting[i - 1].Time);
    // Stays 0 when no two waiting rows differ in time; HoldFloorSeconds alone then bounds the hold
    // in Emit.
    Typical = 0;
    if (!intervals.empty()) {
        // The median keeps one long pause from stretching the pace: intervals 1, 1, 1, 5 give 1.
        // Of an even number the upper middle one is taken.
        std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
        Typical = intervals[intervals.size() / 2];
    }
    Paced = true;
    for (const Pending &p : Waiting) Emit(p);
    Waiting.clear();
}

// Ends the hold of the last valid reading one typical interval after it. With a pace of 1 s, a
// reading at 10 and the next at 20, a failed entry goes in at 11 and the gap runs from 11 to 20.
void PointAssessment::Cut(double until) {
    if (!Emitted || !LastEmittedValid) return;
    const double end = LastEmittedTime + Typical;
    if (until <= end) return;
    Tracker->Add(end, NaN, false);
    ++Inserted;
    ++Out.HoldGaps;
    // The inserted entry now counts as the last one emitted, so a second Cut before the next
    // reading does nothing.
    LastEmittedValid = false;
    LastEmittedTime = end;
    BreakNext = true;
}

void PointAssessment::Emit(const Pending &p) {
    // At a pace of 0.1 s the floor of 1 s decides: a pause of 0.8 s is bridged, while one of 1.2 s
    // is cut 0.1 s after the last reading.
    if (Emitted && p.Time - LastEmittedTime > std::max(HoldIntervals * Typical, HoldFloorSeconds)) Cut(p.Time);
    Tracker->Add(p.Time, p.Value, p.Valid);
    // Of readings at one time the highest holds: a failed one among them leaves no gap.
    LastEmittedValid = p.Valid || (Emitted && p.Time == LastEmittedTime && LastEmittedValid);
    Emitted = true;
    LastEmittedTime = p.Time;
    if (WithPlot) {
        // Asked right after the reading was added, so the plotted average includes it.
        ExposureTracker::Now now{};
        Tracker->Average(p.Time, now);
        Out.Plot.Add(p.Time, p.Valid ? p.Value * Out.Level.ToSI : NaN, now.Average, BreakNext);
    }
    BreakNext = false;
}

bool PointAssessment::Finish(Figures &out, std::string &error) {
    if (!HaveLevel) {
        error = "probe " + Out.Probe + ": no reading names its units";
        return false;
    }
    // A segment of 16 rows or fewer is still waiting here and would otherwise be missing from the
    // figures.
    FlushPending();
    Tracker->Maximum(Out.Peaks);
    Tracker->Totals(Out.Counts);
    // With 3 leading rows and 1 inserted gap the correction is 2 - 1 = 1: two rows never reached
    // the tracker, and one entry it got was no reading. The casts come before the subtraction
    // because unsigned values would wrap below zero.
    Out.Counts.Readings += static_cast<int>(Leading > 0 ? Leading - 1 : 0) - static_cast<int>(Inserted);
    Out.Counts.Gaps += static_cast<int>(Leading > 0 ? Leading - 1 : 0) - static_cast<int>(Inserted);
    // Timestamps are to the millisecond: a window short of full by less than that is full.
    if (Out.Peaks.Coverage < 1 && (1 - Out.Peaks.Coverage) * Out.Level.WindowSeconds <= 0.001) Out.Peaks.Coverage = 1;
    // Nothing measured covers nothing.
    if (std::isnan(Out.Peaks.Average)) Out.Peaks.Coverage = 0;
    Tracker->Percent(Out.Peaks.Average, Out.Percent, Out.Ratio);
    out = std::move(Out);
    return true;
}

Spatial SpatialOf(const std::vector<Figures> &all) {
    Spatial s;
    // One point alone is no failure, so Why stays empty.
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
    // Made only for its conversion to percent and ratio; no readings are added to it.
    ExposureTracker tracker(s.Level);
    tracker.Percent(s.Average, s.Percent, s.Ratio);
    s.Points = values.size();
    s.Present = true;
    return s;
}

bool AnyAbove(const std::vector<Figures> &all, const Spatial &spatial, double percent) {
    bool failed = false;
    // A percent equal to the limit does not pass it, and neither does NaN, which compares false.
    for (const Figures &f : all) failed = failed || f.Percent > percent;
    return failed || (spatial.Present && spatial.Percent > percent);
}

}  // namespace Exposure
