// The sliding time-weighted average of a field over an averaging window, as
// the exposure guidelines define it: for E and H the root of the mean of the
// squares, for S the mean.
#pragma once
#include <cstddef>
#include <deque>

#include "TExposureUnits.h"

class TExposureAverager {
public:
    // window: the averaging time in seconds (above zero).
    TExposureAverager(ExposureQuantity quantity, double windowSeconds);

    // A reading at time t (seconds on any fixed scale, not decreasing): it
    // holds until the next one; of readings at one time the highest holds.
    // A failed reading (valid false) or a value that is no measured field
    // (see Measured) leaves a gap until the next.
    // False, and nothing changes, when t lies before the last reading or the
    // last query.
    bool Add(double t, double value, bool valid);

    // Whether a value can be a measured field: 0 or above and at most
    // MostValue. NaN, infinities and negative values are none (a combined
    // field is a magnitude), and so is a value whose square no running sum
    // holds; each is a gap, never a reading that lowers or breaks an average.
    static constexpr double MostValue = 1e150;
    static bool Measured(double value) { return value >= 0 && value <= MostValue; }

    // The average over the window that ends at t, (t - window, t], with the
    // last reading holding until t, and its coverage: the share of the window
    // that readings cover (0..1; below 1 the average is partial). False, with
    // both left alone, when no reading covers any of the window, or t lies
    // before the last reading or the last query.
    bool Average(double t, double &average, double &coverage);

    // Whether t may be asked for: finite, and not before the last reading or query.
    bool Accepts(double t) const;

    double Window() const { return WindowSeconds; }
    ExposureQuantity Quantity() const { return Kind; }
    // The value of a reading as the average sums it (E^2, H^2 or S) and back.
    double TermOf(double value) const { return Kind == ExposureQuantity::S ? value : value * value; }
    double ValueOf(double term) const;

private:
    struct Segment {
        double Start, End, Term;  // Term 0 for a gap: it counts for nothing
        bool Valid;
    };
    void Evict(double windowStart);

    ExposureQuantity Kind;
    double WindowSeconds;
    std::deque<Segment> Closed;          // segments between readings that still reach into the window
    double SumTerm = 0, SumCovered = 0;  // over Closed, whole segments
    std::size_t Evicted = 0;             // since the sums were last summed afresh
    bool HasLast = false, LastValid = false;
    double LastTime = 0, LastTerm = 0, LastQuery = 0;
};
