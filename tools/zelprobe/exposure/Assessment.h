// One survey point assessed from its rows as they stream past: the running
// average of the library, the hold of each reading bounded by the log's own
// pace, the plot's columns, and at the end the point's figures. Memory is
// bounded by the averaging window and the plot's resolution, never by the
// length of the logs.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Exposure.h"
#include "Instruments.h"
#include "LogReader.h"

namespace Exposure {

// The plot of a point at a bounded resolution: at most Count columns over the
// series, each with the highest field and the last running average of its
// readings; the columns widen (pairs merge) as the series grows.
class PlotColumns {
public:
    static constexpr std::size_t Count = 700;
    struct Column {
        bool Any = false;          // a reading fell in it
        double Time = 0;           // of its last reading
        double FieldMax;           // NaN when all its readings failed
        double Average;            // NaN before an average is known
        bool BreakBefore = false;  // a gap ends at its first reading
        bool BreakInside = false;  // a gap lies within it
        Column();
    };
    // field and average in SI units, NaN where there is none.
    void Add(double t, double field, double average, bool breakBefore);
    const std::vector<Column> &Columns() const { return Cells; }

private:
    std::vector<Column> Cells;
    double Origin = 0, Width = 0.001;
};

// The statement on one value (a point's highest time average or the spatial
// average, in percent of the level) against the limit, with its bounds.
struct Verdict {
    int Statement = ZELX_STATEMENT_NOT_DECIDED;
    double Lower, Upper;                                           // percent of the level; NaN when not decided
    std::string Words = "not decided", Guidance = "no statement";  // "conditionally within", "conditional pass"
    // Readings were over the probe's range: the value is only a lower bound, never shown within.
    bool OverRange = false;
    Verdict();
};

// The figures of one point: what the outputs print.
struct Figures {
    std::string Name;    // the probe's name, with its folder where names repeat
    std::string Probe;   // as the logs name it (the probe column, else the file's stem)
    std::string Folder;  // the folder of its logs: a point is a probe in its folder
    std::vector<std::string> Files;
    std::string Units;  // as the log has them
    ExposureLevel Level;
    ExposureTracker::Peaks Peaks{};
    ExposureTracker::Counts Counts{};
    double Percent = 0, Ratio = 0;
    double First = 0, Last = 0;
    std::size_t Restarts = 0;   // elapsed_s starting again: a reading never holds across one
    std::size_t HoldGaps = 0;   // times the next reading came too late for the last to hold
    std::size_t OverRange = 0;  // readings over the probe's range: the field may be higher than read
    std::size_t NoValue = 0;    // of the failed: a usable status without a value that is a field
    PlotColumns Plot;
    Verdict Decision;
    std::vector<RecordRows> Records;  // the instrument records its rows name, by log
    Instruments Used;                 // those records, as the files beside the logs hold them
};

class PointAssessment {
public:
    // plot: keep the running average for the report's plot.
    PointAssessment(const ExposureSetting &setting, const std::string &folder, const std::string &probe, bool plot);
    ~PointAssessment();
    PointAssessment(const PointAssessment &) = delete;
    PointAssessment &operator=(const PointAssessment &) = delete;

    // The point's next row, from file (which must live until Finish). False, with one sentence, for units
    // the standard cannot measure or of another quantity than the first, or
    // a time before the last (a clock set back: never blended in).
    bool Add(const LogRow &row, const std::string &file, std::string &error);
    // After the last row: the figures (Name is left to the caller).
    bool Finish(Figures &out, std::string &error);

    // A reading holds until the next one, but only while that comes within
    // this many typical intervals of the log (and never across a restart);
    // else it holds one typical interval, the next expected reading, and the
    // rest is a gap.
    static constexpr double HoldIntervals = 3;
    // The least hold that always joins two readings, for logs read faster than the clock's jitter.
    static constexpr double HoldFloorSeconds = 1;
    // Intervals a segment's typical interval is the median of.
    static constexpr std::size_t PaceRows = 16;

private:
    struct Pending {
        double Time, Value;
        bool Valid;
    };
    void FlushPending();
    void Emit(const Pending &p);
    void Cut(double until);

    ExposureSetting Setting;
    bool WithPlot;
    Figures Out;
    bool HaveLevel = false;
    std::unique_ptr<ExposureTracker> Tracker;
    std::string OtherUnits;
    double OtherFactor = 1;
    // Failed readings without units before the first that names them.
    std::size_t Leading = 0;
    double LeadingTime = 0;
    bool HaveRow = false;
    double LastTime = 0, LastElapsed = 0;
    const std::string *LastFile = nullptr;  // the caller's, alive while rows come
    long LastLine = 0;
    // The segment being paced: its first rows wait here until its typical interval is known.
    std::vector<Pending> Waiting;
    bool Paced = false;
    double Typical = 0;
    bool Emitted = false, LastEmittedValid = false;
    double LastEmittedTime = 0;
    bool BreakNext = false;
    std::size_t Inserted = 0;  // gaps this class added, taken out of the counts again
};

struct Spatial {
    bool Present = false;
    std::string Why;  // when absent though several points were given
    double Average = 0, Percent = 0, Ratio = 0;
    ExposureLevel Level;
    std::size_t Points = 0;
    Verdict Decision;
};

// The spatial average of the points' maximum averages: present with two
// points or more that measure one quantity and all have an average.
Spatial SpatialOf(const std::vector<Figures> &all);

// Whether any point's maximum average, or the spatial average, passes
// percent of the reference level.
bool AnyAbove(const std::vector<Figures> &all, const Spatial &spatial, double percent);

}  // namespace Exposure
