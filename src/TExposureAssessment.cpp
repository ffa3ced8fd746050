#include "TExposureAssessment.h"

#include <cmath>
#include <limits>

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TExposureSummary::TExposureSummary()
    : MaxInstant(NaN),
      MaxInstantAt(NaN),
      MaxAverage(NaN),
      MaxAverageAt(NaN),
      MaxAverageCoverage(NaN),
      First(NaN),
      Last(NaN) {}

TExposureAssessment::TExposureAssessment(ExposureQuantity quantity, double reference, double windowSeconds)
    : Averager(quantity, windowSeconds),
      Level(reference > 0 && std::isfinite(reference) ? reference : 0.0),
      BestFull(NaN),
      BestFullAt(NaN),
      BestFullCoverage(NaN) {}

void TExposureAssessment::Consider(double t) {
    double average = 0, coverage = 0;
    if (!Averager.Average(t, average, coverage)) return;
    // Rounding of the seconds must not keep the first whole window out.
    const bool whole = t >= Totals.First + Averager.Window() * (1 - 1e-12);
    if (whole) {
        if (std::isnan(BestFull) || average > BestFull) {
            BestFull = average;
            BestFullAt = t;
            BestFullCoverage = coverage;
        }
    }
    if (!std::isnan(BestFull)) {
        Totals.MaxAverage = BestFull;
        Totals.MaxAverageAt = BestFullAt;
        Totals.MaxAverageCoverage = BestFullCoverage;
    } else {
        // Shorter than a window: early windows hold only the first few
        // readings, so the series' own average (the latest) says most.
        Totals.MaxAverage = average;
        Totals.MaxAverageAt = t;
        Totals.MaxAverageCoverage = coverage;
    }
}

bool TExposureAssessment::Add(double t, double value, bool valid) {
    if (!std::isfinite(t) || (HasLast && t < LastTime)) return false;
    valid = valid && TExposureAverager::Measured(value);
    while (!Leaving.empty() && Leaving.front() <= t) {
        Consider(Leaving.front());
        Leaving.pop_front();
    }
    if (HasLast) {
        Consider(t);
        if (LastValid) {
            Totals.Covered += t - LastTime;
            if (Level > 0 && LastValue > Level) Totals.TimeAbove += t - LastTime;
        }
    }
    if (!Averager.Add(t, value, valid)) return false;
    ++Totals.Readings;
    if (!valid) ++Totals.Gaps;
    if (valid && (std::isnan(Totals.MaxInstant) || value > Totals.MaxInstant)) {
        Totals.MaxInstant = value;
        Totals.MaxInstantAt = t;
    }
    if (std::isnan(Totals.First)) Totals.First = t;
    Totals.Last = t;
    if (!HasLast || t > LastTime) {
        LastValid = valid;
        LastValue = valid ? value : 0.0;
    } else if (valid && (!LastValid || value > LastValue)) {
        // At the time of the last reading the higher of the two holds, as in the average.
        LastValid = true;
        LastValue = value;
    }
    HasLast = true;
    LastTime = t;
    Leaving.push_back(t + Averager.Window());
    return true;
}

double TExposureAssessment::Percent(double value) const {
    return Level > 0 ? 100.0 * value / Level : NaN;
}

double TExposureAssessment::Ratio(double value) const {
    if (Level <= 0) return NaN;
    const double r = value / Level;
    return Quantity() == ExposureQuantity::S ? r : r * r;
}

double TExposureAssessment::SpatialAverage(ExposureQuantity quantity, const std::vector<double> &values) {
    if (values.empty()) return NaN;
    double sum = 0;
    for (double v : values) sum += quantity == ExposureQuantity::S ? v : v * v;
    const double mean = sum / static_cast<double>(values.size());
    return quantity == ExposureQuantity::S ? mean : std::sqrt(mean);
}
