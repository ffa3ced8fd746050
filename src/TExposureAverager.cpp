#include "TExposureAverager.h"

#include <algorithm>
#include <cmath>

TExposureAverager::TExposureAverager(ExposureQuantity quantity, double windowSeconds)
    : Kind(quantity), WindowSeconds(windowSeconds > 0 && std::isfinite(windowSeconds) ? windowSeconds : 1.0) {}

double TExposureAverager::ValueOf(double term) const {
    return Kind == ExposureQuantity::S ? term : std::sqrt(std::max(term, 0.0));
}

bool TExposureAverager::Add(double t, double value, bool valid) {
    if (!std::isfinite(t) || (HasLast && (t < LastTime || t < LastQuery))) return false;
    valid = valid && Measured(value);
    if (HasLast && t == LastTime) {
        // Two readings at one time (stamps coarser than the readings, logs joined): the higher holds, and a
        // failed one never hides one measured, so that neither order of the rows can lower the average.
        if (valid && (!LastValid || TermOf(value) > LastTerm)) {
            LastValid = true;
            LastTerm = TermOf(value);
        }
        return true;
    }
    if (HasLast && t > LastTime) {
        const Segment s{LastTime, t, LastValid ? LastTerm : 0.0, LastValid};
        Closed.push_back(s);
        SumTerm += s.Term * (s.End - s.Start);
        if (s.Valid) SumCovered += s.End - s.Start;
    }
    HasLast = true;
    LastTime = t;
    LastValid = valid;
    LastTerm = valid ? TermOf(value) : 0.0;
    return true;
}

void TExposureAverager::Evict(double windowStart) {
    while (!Closed.empty() && Closed.front().End <= windowStart) {
        const Segment &s = Closed.front();
        SumTerm -= s.Term * (s.End - s.Start);
        if (s.Valid) SumCovered -= s.End - s.Start;
        Closed.pop_front();
        ++Evicted;
    }
    // Sums kept by adding and subtracting drift; sum afresh once the whole
    // deque has turned over, which keeps the cost per reading constant.
    if (Evicted > Closed.size() + 64) {
        SumTerm = SumCovered = 0;
        for (const Segment &s : Closed) {
            SumTerm += s.Term * (s.End - s.Start);
            if (s.Valid) SumCovered += s.End - s.Start;
        }
        Evicted = 0;
    }
}

bool TExposureAverager::Accepts(double t) const {
    return std::isfinite(t) && (!HasLast || (t >= LastTime && t >= LastQuery));
}

bool TExposureAverager::Average(double t, double &average, double &coverage) {
    if (!HasLast || !Accepts(t)) return false;
    LastQuery = t;
    const double start = t - WindowSeconds;
    Evict(start);
    double term = SumTerm, covered = SumCovered;
    // The oldest segment may reach back before the window: only its part inside counts.
    if (!Closed.empty() && Closed.front().Start < start) {
        const Segment &s = Closed.front();
        term -= s.Term * (start - s.Start);
        if (s.Valid) covered -= start - s.Start;
    }
    // The last reading holds from its time to t.
    if (LastValid) {
        const double from = std::max(LastTime, start);
        if (t > from) {
            term += LastTerm * (t - from);
            covered += t - from;
        }
    }
    if (covered <= WindowSeconds * 1e-12) return false;
    average = ValueOf(term / covered);
    coverage = std::min(1.0, covered / WindowSeconds);
    return true;
}
