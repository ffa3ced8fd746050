#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "TExposureAssessment.h"
#include "TExposureAverager.h"

namespace {
constexpr ExposureQuantity E = ExposureQuantity::E, S = ExposureQuantity::S;

struct Reading {
    double T, Value;
    bool Valid;
};

// The average over (end - window, end] straight from its definition: every
// reading holds until the next (the last until end), gaps count for nothing.
bool BruteAverage(ExposureQuantity q, const std::vector<Reading> &series, double window, double end, double &average,
                  double &coverage) {
    const double start = end - window;
    double term = 0, covered = 0;
    for (std::size_t i = 0; i < series.size() && series[i].T <= end; ++i) {
        const double from = std::max(series[i].T, start);
        const double to = std::min(i + 1 < series.size() ? series[i + 1].T : end, end);
        // Not a field: NaN, infinite, negative, or one whose square no sum holds.
        const bool field = series[i].Value >= 0 && series[i].Value <= 1e150;
        if (to <= from || !series[i].Valid || !field) continue;
        const double v = series[i].Value;
        term += (q == S ? v : v * v) * (to - from);
        covered += to - from;
    }
    if (covered <= 0) return false;
    average = q == S ? term / covered : std::sqrt(term / covered);
    coverage = covered / window;
    return true;
}

std::vector<Reading> RandomSeries(std::mt19937 &random, std::size_t n) {
    std::uniform_real_distribution<double> step(0.05, 40.0), value(0.0, 60.0), chance(0.0, 1.0);
    std::vector<Reading> series;
    double t = 1000.0;
    for (std::size_t i = 0; i < n; ++i) {
        t += chance(random) < 0.05 ? 200.0 : step(random);  // now and then a long pause
        const double c = chance(random);
        if (c < 0.08)
            series.push_back({t, 0.0, false});
        else if (c < 0.10)
            series.push_back({t, std::numeric_limits<double>::quiet_NaN(), true});
        else if (c < 0.11)
            series.push_back({t, std::numeric_limits<double>::infinity(), true});
        else if (c < 0.12)
            series.push_back({t, -value(random), true});
        else if (c < 0.125)
            series.push_back({t, 1e200, true});
        else
            series.push_back({t, value(random), true});
    }
    return series;
}

TEST(ExposureAverager, AStepFrom10To50VmHalfwayThroughSixMinutesGivesTheRootOf1300) {
    TExposureAverager averager(E, 360);
    for (int s = 0; s < 180; ++s) ASSERT_TRUE(averager.Add(s, 10.0, true));
    for (int s = 180; s <= 360; ++s) ASSERT_TRUE(averager.Add(s, 50.0, true));
    double average = 0, coverage = 0;
    ASSERT_TRUE(averager.Average(360, average, coverage));
    EXPECT_NEAR(average, std::sqrt(1300.0), 1e-9);  // 36.06 V/m: (100 + 2500) / 2
    EXPECT_DOUBLE_EQ(coverage, 1.0);
}

TEST(ExposureAverager, PowerDensityIsAveragedPlainly) {
    TExposureAverager averager(S, 360);
    averager.Add(0, 1.0, true);
    averager.Add(180, 4.0, true);
    double average = 0, coverage = 0;
    ASSERT_TRUE(averager.Average(360, average, coverage));
    EXPECT_DOUBLE_EQ(average, 2.5);
}

TEST(ExposureAverager, PartialWindowsCarryTheirCoverage) {
    TExposureAverager averager(E, 600);
    double average = 0, coverage = 0;
    EXPECT_FALSE(averager.Average(0, average, coverage));  // nothing yet
    averager.Add(0, 20.0, true);
    EXPECT_FALSE(averager.Average(0, average, coverage));  // one reading covers no time yet
    ASSERT_TRUE(averager.Average(150, average, coverage));
    EXPECT_DOUBLE_EQ(average, 20.0);
    EXPECT_DOUBLE_EQ(coverage, 0.25);
    // A failed reading opens a gap: 150 s of 20 V/m, then 300 s of nothing.
    averager.Add(150, 0.0, false);
    averager.Add(450, 40.0, true);
    ASSERT_TRUE(averager.Average(600, average, coverage));
    EXPECT_NEAR(average, std::sqrt((150 * 400.0 + 150 * 1600.0) / 300), 1e-9);
    EXPECT_DOUBLE_EQ(coverage, 0.5);
    // Non-finite values are gaps as well.
    averager.Add(600, std::numeric_limits<double>::quiet_NaN(), true);
    averager.Add(1200, 10.0, true);
    EXPECT_FALSE(averager.Average(1200, average, coverage));  // the window holds only the gap
}

// A value that is no measured field, amid 20 V/m and 40 V/m readings a
// minute apart: a gap, which neither lowers the average (nor raises it, nor
// breaks its sums) nor counts as covered time.
struct NoField {
    const char *Name;
    ExposureQuantity Quantity;
    double Value;
};
class ExposureNoField : public ::testing::TestWithParam<NoField> {};

TEST_P(ExposureNoField, IsAGapInTheAverageAndTheTotals) {
    const NoField &p = GetParam();
    TExposureAssessment a(p.Quantity, 30.0, 360);
    ASSERT_TRUE(a.Add(0, 20, true));
    ASSERT_TRUE(a.Add(60, p.Value, true));
    ASSERT_TRUE(a.Add(120, 40, true));
    ASSERT_TRUE(a.Add(360, 40, true));
    double average = 0, coverage = 0;
    ASSERT_TRUE(a.Average(360, average, coverage));
    // 60 s of 20 and 240 s of 40 over the 300 s covered.
    const double expected =
        p.Quantity == S ? (60 * 20.0 + 240 * 40.0) / 300 : std::sqrt((60 * 400.0 + 240 * 1600.0) / 300);
    EXPECT_NEAR(average, expected, 1e-9);
    EXPECT_NEAR(coverage, 300.0 / 360, 1e-12);
    const TExposureSummary &s = a.Summary();
    EXPECT_EQ(s.Gaps, 1u);
    EXPECT_DOUBLE_EQ(s.Covered, 300);
    EXPECT_DOUBLE_EQ(s.MaxInstant, 40);
    EXPECT_DOUBLE_EQ(s.TimeAbove, 240);
    TExposureAverager averager(p.Quantity, 360);
    averager.Add(0, 20, true);
    averager.Add(60, p.Value, true);
    averager.Add(120, 40, true);
    ASSERT_TRUE(averager.Average(360, average, coverage));
    EXPECT_NEAR(average, expected, 1e-9);
    EXPECT_NEAR(coverage, 300.0 / 360, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Values, ExposureNoField,
                         ::testing::Values(NoField{"NaN", E, std::numeric_limits<double>::quiet_NaN()},
                                           NoField{"Infinite", E, std::numeric_limits<double>::infinity()},
                                           NoField{"MinusInfinite", S, -std::numeric_limits<double>::infinity()},
                                           NoField{"NegativeFieldStrength", E, -60},
                                           NoField{"NegativePowerDensity", S, -5},
                                           NoField{"SquareBeyondAnySum", E, 1e200},
                                           NoField{"PowerBeyondAnySum", S, 1e300}),
                         [](const ::testing::TestParamInfo<NoField> &info) { return std::string(info.param.Name); });

// Readings at one time (coarse stamps, logs joined), 20 V/m either side a
// minute away: the highest of them holds, in whatever order they come, and
// a failed one among them never hides a measured one.
struct AtOneTime {
    const char *Name;
    std::vector<Reading> Readings;  // all at 60 s
};
class ExposureAtOneTime : public ::testing::TestWithParam<AtOneTime> {};

TEST_P(ExposureAtOneTime, TheHighestHolds) {
    TExposureAssessment a(E, 30.0, 120);
    TExposureAverager averager(E, 120);
    a.Add(0, 20, true);
    averager.Add(0, 20, true);
    for (const Reading &r : GetParam().Readings) {
        ASSERT_TRUE(a.Add(60, r.Value, r.Valid));
        ASSERT_TRUE(averager.Add(60, r.Value, r.Valid));
    }
    a.Add(120, 20, true);
    averager.Add(120, 20, true);
    const double expected = std::sqrt((60 * 400.0 + 60 * 3600.0) / 120);  // 44.7 V/m: 60 s of 20, 60 s of 60
    double average = 0, coverage = 0;
    ASSERT_TRUE(averager.Average(120, average, coverage));
    EXPECT_NEAR(average, expected, 1e-9);
    EXPECT_DOUBLE_EQ(coverage, 1.0);
    ASSERT_TRUE(a.Average(120, average, coverage));
    EXPECT_NEAR(average, expected, 1e-9);
    const TExposureSummary &s = a.Summary();
    EXPECT_DOUBLE_EQ(s.Covered, 120);
    EXPECT_DOUBLE_EQ(s.TimeAbove, 60);
    EXPECT_DOUBLE_EQ(s.MaxInstant, 60);
    EXPECT_NEAR(s.MaxAverage, expected, 1e-9);
}

const double NoNumber = std::numeric_limits<double>::quiet_NaN();
INSTANTIATE_TEST_SUITE_P(Orders, ExposureAtOneTime,
                         ::testing::Values(AtOneTime{"LowerFirst", {{60, 10, true}, {60, 60, true}}},
                                           AtOneTime{"HigherFirst", {{60, 60, true}, {60, 10, true}}},
                                           AtOneTime{"HigherBetween", {{60, 5, true}, {60, 60, true}, {60, 10, true}}},
                                           AtOneTime{"FailedFirst", {{60, 0, false}, {60, 60, true}}},
                                           AtOneTime{"FailedAfter", {{60, 60, true}, {60, 0, false}}},
                                           AtOneTime{"NoFieldAfter",
                                                     {{60, 60, true}, {60, NoNumber, true}, {60, -70, true}}}),
                         [](const ::testing::TestParamInfo<AtOneTime> &info) { return std::string(info.param.Name); });

TEST(ExposureAverager, TimeGoingBackwardsIsRefused) {
    TExposureAverager averager(E, 60);
    ASSERT_TRUE(averager.Add(10, 1.0, true));
    EXPECT_FALSE(averager.Add(9, 1.0, true));
    double average = 0, coverage = 0;
    EXPECT_FALSE(averager.Average(5, average, coverage));
    ASSERT_TRUE(averager.Average(20, average, coverage));
    EXPECT_FALSE(averager.Add(15, 1.0, true));  // before a query already answered
    EXPECT_TRUE(averager.Add(20, 2.0, true));
}

TEST(ExposureAverager, MatchesTheDefinitionOnRandomIrregularSeriesWithGaps) {
    std::mt19937 random(20261224);
    for (ExposureQuantity q : {E, S}) {
        for (int round = 0; round < 20; ++round) {
            const double window = round % 2 ? 360.0 : 1800.0;
            const std::vector<Reading> series = RandomSeries(random, 400);
            TExposureAverager averager(q, window);
            std::uniform_real_distribution<double> within(0.0, 1.0);
            for (std::size_t i = 0; i < series.size(); ++i) {
                ASSERT_TRUE(averager.Add(series[i].T, series[i].Value, series[i].Valid));
                // At the reading, and at a moment before the next one.
                const double next = i + 1 < series.size() ? series[i + 1].T : series[i].T + 100;
                for (double t : {series[i].T, series[i].T + within(random) * (next - series[i].T)}) {
                    double a = 0, c = 0, ba = 0, bc = 0;
                    const bool known = averager.Average(t, a, c);
                    std::vector<Reading> upto(series.begin(), series.begin() + static_cast<long>(i) + 1);
                    ASSERT_EQ(known, BruteAverage(q, upto, window, t, ba, bc)) << "at " << t;
                    if (!known) continue;
                    EXPECT_NEAR(a, ba, 1e-9 * std::max(1.0, ba)) << "at " << t;
                    EXPECT_NEAR(c, bc, 1e-9) << "at " << t;
                }
            }
        }
    }
}

TEST(ExposureAssessment, MaximaTimeAboveAndPercentOnAHandWorkedSeries) {
    // Reference 40 V/m, window 360 s: 300 s at 30 V/m, 60 s at 60 V/m, 300 s at 30 V/m.
    TExposureAssessment a(E, 40.0, 360);
    a.Add(0, 30, true);
    a.Add(300, 60, true);
    a.Add(360, 30, true);
    a.Add(660, 30, true);
    const TExposureSummary &s = a.Summary();
    EXPECT_EQ(s.Readings, 4u);
    EXPECT_EQ(s.Gaps, 0u);
    EXPECT_DOUBLE_EQ(s.MaxInstant, 60);
    EXPECT_DOUBLE_EQ(s.MaxInstantAt, 300);
    EXPECT_DOUBLE_EQ(s.TimeAbove, 60);
    EXPECT_DOUBLE_EQ(s.Covered, 660);
    // Every full window from 360 to 660 s holds the whole 60 s pulse:
    // sqrt((300 * 900 + 60 * 3600) / 360) = sqrt(1350) = 36.74 V/m, first at 360 s.
    EXPECT_NEAR(s.MaxAverage, std::sqrt(1350.0), 1e-9);
    EXPECT_DOUBLE_EQ(s.MaxAverageAt, 360);
    EXPECT_DOUBLE_EQ(s.MaxAverageCoverage, 1.0);
    EXPECT_NEAR(a.Percent(s.MaxAverage), 100 * std::sqrt(1350.0) / 40, 1e-9);  // 91.9 %
    EXPECT_NEAR(a.Ratio(s.MaxAverage), 1350.0 / 1600, 1e-12);                  // 0.844
    TExposureAssessment p(S, 10.0, 360);
    EXPECT_DOUBLE_EQ(p.Percent(5), 50);
    EXPECT_DOUBLE_EQ(p.Ratio(5), 0.5);
}

TEST(ExposureAssessment, ASeriesShorterThanAWindowReportsItsWholeAverage) {
    TExposureAssessment a(E, 40.0, 1800);
    a.Add(0, 10, true);
    a.Add(60, 20, true);
    a.Add(120, 0, false);
    a.Add(180, 5, true);
    const TExposureSummary &s = a.Summary();
    EXPECT_EQ(s.Gaps, 1u);
    EXPECT_NEAR(s.MaxAverage, std::sqrt((60 * 100.0 + 60 * 400.0) / 120), 1e-9);
    EXPECT_DOUBLE_EQ(s.MaxAverageAt, 180);
    EXPECT_NEAR(s.MaxAverageCoverage, 120.0 / 1800, 1e-12);
}

TEST(ExposureAssessment, NothingValidLeavesEveryFigureUnknown) {
    TExposureAssessment a(E, 40.0, 360);
    a.Add(0, std::numeric_limits<double>::infinity(), true);
    a.Add(10, 3, false);
    const TExposureSummary &s = a.Summary();
    EXPECT_EQ(s.Readings, 2u);
    EXPECT_EQ(s.Gaps, 2u);
    EXPECT_TRUE(std::isnan(s.MaxInstant));
    EXPECT_TRUE(std::isnan(s.MaxAverage));
    EXPECT_EQ(s.TimeAbove, 0);
    TExposureAssessment none(E, 0, 360);
    EXPECT_TRUE(std::isnan(none.Percent(3)));
}

TEST(ExposureAssessment, TheMaximumAverageIsTheHighestOverEveryWindowWithinTheSeries) {
    std::mt19937 random(7);
    for (int round = 0; round < 10; ++round) {
        const double window = 360;
        const std::vector<Reading> series = RandomSeries(random, 300);
        TExposureAssessment a(E, 30, window);
        for (const Reading &r : series) ASSERT_TRUE(a.Add(r.T, r.Value, r.Valid));
        // Brute force: the average changes course only at readings and where a
        // reading leaves the window, so those moments hold the maximum.
        // Windows within the series end a window's length or more after the first reading.
        const double from = series.front().T + window;
        double best = -1, bestAt = 0, bestCoverage = 0, dense = -1;
        std::vector<double> moments;
        for (const Reading &r : series) {
            moments.push_back(r.T);
            if (r.T + window <= series.back().T) moments.push_back(r.T + window);
        }
        std::sort(moments.begin(), moments.end());
        for (double t : moments) {
            double v, c;
            if (t >= from && BruteAverage(E, series, window, t, v, c) && v > best + 1e-12)
                best = v, bestAt = t, bestCoverage = c;
        }
        // and no moment in between is higher
        for (double t = from; t <= series.back().T; t += 7.3) {
            double v, c;
            if (BruteAverage(E, series, window, t, v, c)) dense = std::max(dense, v);
        }
        ASSERT_GT(best, 0);
        const TExposureSummary &s = a.Summary();
        EXPECT_NEAR(s.MaxAverage, best, 1e-9 * best);
        EXPECT_NEAR(s.MaxAverageAt, bestAt, 1e-6);
        EXPECT_NEAR(s.MaxAverageCoverage, bestCoverage, 1e-9);
        EXPECT_GE(s.MaxAverage, dense - 1e-9 * best);
    }
}

TEST(ExposureAssessment, SpatialAverageOfSeveralPoints) {
    EXPECT_NEAR(TExposureAssessment::SpatialAverage(E, {10, 20, 30, 40}), std::sqrt(750.0), 1e-12);
    EXPECT_DOUBLE_EQ(TExposureAssessment::SpatialAverage(S, {1, 2, 6}), 3);
    EXPECT_DOUBLE_EQ(TExposureAssessment::SpatialAverage(E, {12}), 12);
    EXPECT_TRUE(std::isnan(TExposureAssessment::SpatialAverage(E, {})));
}

}  // namespace
