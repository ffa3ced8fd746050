// A field's readings measured against a reference level: the running
// average with its coverage, percent and exposure ratio, and over the whole
// series the maxima and the time spent above the level.
#pragma once
#include <cstddef>
#include <deque>
#include <vector>

#include "TExposureAverager.h"

struct TExposureSummary {
    std::size_t Readings = 0;  // every reading added, gaps included
    std::size_t Gaps = 0;      // failed or non-finite readings
    // NaN until a valid reading has come.
    double MaxInstant, MaxInstantAt;
    // The highest average of a window that lies wholly within the series
    // (ending a window's length or more after the first reading), the end of
    // that window and its coverage (below 1 where readings failed in it).
    // While the series is shorter than a window: the average of the whole
    // series so far, with its coverage. NaN until any average is known.
    double MaxAverage, MaxAverageAt, MaxAverageCoverage;
    double TimeAbove = 0;  // seconds readings held a value above the reference level
    double Covered = 0;    // seconds readings held a valid value
    double First, Last;    // times of the first and the last reading (NaN before any)
    TExposureSummary();
};

class TExposureAssessment {
public:
    // reference: the level in the quantity's SI units; 0 or less for none
    // (then percent and ratio are NaN and nothing is above it).
    TExposureAssessment(ExposureQuantity quantity, double reference, double windowSeconds);

    // Values in V/m, A/m or W/m2. False when t lies before the last reading.
    bool Add(double t, double value, bool valid);
    // The average of the window ending at t (at least the last reading's time).
    bool Average(double t, double &average, double &coverage) { return Averager.Average(t, average, coverage); }
    bool Accepts(double t) const { return Averager.Accepts(t); }

    // 100 E/E_ref (or 100 S/S_ref) and (E/E_ref)^2 (or S/S_ref) of a value.
    double Percent(double value) const;
    double Ratio(double value) const;

    const TExposureSummary &Summary() const { return Totals; }
    double Reference() const { return Level; }
    double Window() const { return Averager.Window(); }
    ExposureQuantity Quantity() const { return Averager.Quantity(); }

    // The spatial average of values at several points: for E and H the root
    // of the mean of the squares, for S the mean. NaN for none.
    static double SpatialAverage(ExposureQuantity quantity, const std::vector<double> &values);

private:
    void Consider(double t);

    TExposureAverager Averager;
    double Level;
    // Times at which a reading's start leaves the window: the running
    // average changes its course only there and at readings, so the maxima
    // are found exactly by looking at those moments.
    std::deque<double> Leaving;
    bool HasLast = false, LastValid = false;
    double LastTime = 0, LastValue = 0;
    double BestFull, BestFullAt, BestFullCoverage;
    TExposureSummary Totals;
};
