// The per-model constants SetupModel and SetRangeLimits fill, value by value.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TFamily71xx.h"

namespace {

struct Limits {
    float Lower[6];
    float Upper[6];
};

std::unique_ptr<TFamily71xx> ModelFor(uint8_t variant) {
    auto p = std::make_unique<TFamily71xx>(variant);
    p->SetupModel();
    return p;
}

void ExpectFactors(const TFamily71xx &p, const std::vector<std::vector<float>> &expected, int variant) {
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 4; ++g)
            EXPECT_FLOAT_EQ(p.RangeFactor[r][g], expected[r][g])
                << "variant " << variant << " [" << r << "][" << g << "]";
}

void ExpectLimits(const TFamily71xx &p, int g, const Limits &l, int variant) {
    for (int r = 1; r < 6; ++r) {
        EXPECT_FLOAT_EQ(p.LowerLimit[g][r], l.Lower[r]) << "variant " << variant << " group " << g << " range " << r;
        EXPECT_FLOAT_EQ(p.UpperLimit[g][r], l.Upper[r]) << "variant " << variant << " group " << g << " range " << r;
    }
}

}  // namespace

TEST(Family71xxTables, ModelTextRangesAndSettlingOfEveryVariant) {
    struct Row {
        uint8_t Variant;
        const char *Model;
        int Max1, Max2, Max3;
        int Settle;
    };
    const std::vector<Row> rows = {
        {0, "", 4, 4, 4, 50},
        {1, "QV-1960", 5, 4, 4, 50},
        {2, "QV-1975", 5, 4, 4, 50},
        {3, "QV-7112", 4, 4, 4, 50},
        {4, "QV-7124 CH", 4, 4, 4, 50},
        {5, "QV-7124 GRE", 4, 4, 4, 50},
        {6, "QV-7124 HCH", 4, 4, 4, 50},
        {7, "QV-7124 HSE", 4, 4, 4, 50},
        {8, "QV-7124 LFH", 4, 4, 4, 50},
        {9, "QV-7124 MSE", 4, 4, 4, 50},
        {10, "QV-7124 STE", 4, 3, 4, 50},
        {11, "QV-7143", 4, 4, 4, 400},
        {12, "QV-7140/7145", 4, 4, 4, 400},
        {13, "QV-7146", 3, 3, 3, 50},
        {14, "QV-7147", 4, 4, 4, 50},
        {15, "", 4, 4, 4, 50},
        {23, "QV-7106", 4, 4, 4, 50},
        {200, "", 4, 4, 4, 50},
    };
    for (const Row &row : rows) {
        const auto p = ModelFor(row.Variant);
        EXPECT_EQ(p->Model.Get(), row.Model) << int(row.Variant);
        EXPECT_EQ(p->MaxRange[1], row.Max1) << int(row.Variant);
        EXPECT_EQ(p->MaxRange[2], row.Max2) << int(row.Variant);
        EXPECT_EQ(p->MaxRange[3], row.Max3) << int(row.Variant);
        EXPECT_EQ(p->SettleDelay, row.Settle) << int(row.Variant);
        EXPECT_EQ(p->UnitGroup, 1) << int(row.Variant);
    }
}

TEST(Family71xxTables, Variant7EveryFactorAndLimit) {
    const auto p = ModelFor(7);
    ExpectFactors(*p, std::vector<std::vector<float>>(6, std::vector<float>(4, 1.0f)), 7);
    ExpectLimits(*p, 1, {{0, 0.316f, 1, 3.162f, 10, 0}, {0, 1, 3.162f, 10, 31.62f, 0}}, 7);
    ExpectLimits(*p, 2, {{0, 0.1f, 1, 10, 100, 0}, {0, 1, 10, 100, 1000, 0}}, 7);
    // Variant 7 has no power-density limits.
    ExpectLimits(*p, 3, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, 7);
}

TEST(Family71xxTables, Variant10) {
    const auto p = ModelFor(10);
    std::vector<std::vector<float>> f(6, std::vector<float>(4, 1.0f));
    f[3][1] = f[4][1] = f[4][3] = 1000;
    ExpectFactors(*p, f, 10);
    ExpectLimits(*p, 1, {{0, 31.6f, 100, 316.2f, 1000, 0}, {0, 100, 316.2f, 1000, 3162, 0}}, 10);
    ExpectLimits(*p, 2, {{0, 1, 10, 100, 0, 0}, {0, 10, 100, 1000, 0, 0}}, 10);
    ExpectLimits(*p, 3, {{0, 0.265f, 2.653f, 26.53f, 265.3f, 0}, {0, 2.653f, 26.53f, 265.3f, 2653, 0}}, 10);
}

TEST(Family71xxTables, Variant13ThreeRangesEverywhere) {
    const auto p = ModelFor(13);
    std::vector<std::vector<float>> f(6, std::vector<float>(4, 1.0f));
    f[3][1] = 1000;
    ExpectFactors(*p, f, 13);
    ExpectLimits(*p, 1, {{0, 31.6f, 100, 316.2f, 0, 0}, {0, 100, 316.2f, 1000, 0, 0}}, 13);
    ExpectLimits(*p, 2, {{0, 1, 10, 100, 0, 0}, {0, 10, 100, 1000, 0, 0}}, 13);
    ExpectLimits(*p, 3, {{0, 0.265f, 2.653f, 26.53f, 0, 0}, {0, 2.653f, 26.53f, 265.3f, 0, 0}}, 13);
}

TEST(Family71xxTables, Variant1FiveRangesInFieldStrengthOnly) {
    const auto p = ModelFor(1);
    std::vector<std::vector<float>> f(6, std::vector<float>(4, 1.0f));
    f[3][1] = f[4][1] = f[5][1] = 1000;
    ExpectFactors(*p, f, 1);
    ExpectLimits(*p, 1, {{0, 1, 4, 40, 400, 4000}, {0, 4, 40, 400, 4000, 40000}}, 1);
    ExpectLimits(*p, 2, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, 1);
}

TEST(Family71xxTables, Variants14And7106) {
    const auto p14 = ModelFor(14);
    std::vector<std::vector<float>> f(6, std::vector<float>(4, 1.0f));
    f[1][1] = f[2][1] = 0.001f;
    f[3][2] = f[4][2] = 1000;
    ExpectFactors(*p14, f, 14);
    ExpectLimits(*p14, 1, {{0, 0.0265f, 0.08389f, 0.2653f, 0.8389f, 0}, {0, 0.08389f, 0.2653f, 0.8389f, 2.653f, 0}},
                 14);
    ExpectLimits(*p14, 2, {{0, 0.7036f, 7.036f, 70.36f, 703.6f, 0}, {0, 7.036f, 70.36f, 703.6f, 7036, 0}}, 14);
    ExpectLimits(*p14, 3, {{0, 0.02653f, 0.2653f, 2.653f, 26.53f, 0}, {0, 0.2653f, 2.653f, 26.53f, 265.3f, 0}}, 14);

    // The 7106 row: variant 12's limits but for the lower end of power range 1.
    const auto p23 = ModelFor(23);
    const auto p12 = ModelFor(12);
    for (int g = 1; g < 4; ++g)
        for (int r = 1; r < 6; ++r) {
            EXPECT_FLOAT_EQ(p23->UpperLimit[g][r], p12->UpperLimit[g][r]) << g << r;
            if (g != 3 || r != 1) {
                EXPECT_FLOAT_EQ(p23->LowerLimit[g][r], p12->LowerLimit[g][r]) << g << r;
            }
        }
    EXPECT_FLOAT_EQ(p12->LowerLimit[3][1], 0.0026f);
    EXPECT_FLOAT_EQ(p23->LowerLimit[3][1], 0.00265f);
    EXPECT_EQ(p23->SettleDelay, 50);
    EXPECT_FLOAT_EQ(p23->RangeFactor[2][2], 1000.0f);
}

TEST(Family71xxTables, NoModelClearsRangesFourAndFiveAndKeepsTheRest) {
    TFamily71xx p(1);
    p.SetupModel();
    p.ModelVariant = 0;
    p.RangeFactor[3][1] = 7.0f;
    p.SetupModel();
    EXPECT_EQ(p.Model.Get(), "");
    EXPECT_FLOAT_EQ(p.RangeFactor[3][1], 1.0f);
    // Ranges 1 to 3 keep what the earlier model wrote; 4 and 5 are cleared.
    EXPECT_FLOAT_EQ(p.UpperLimit[1][3], 400.0f);
    EXPECT_FLOAT_EQ(p.UpperLimit[1][4], 0.0f);
    EXPECT_FLOAT_EQ(p.LowerLimit[1][5], 0.0f);
    EXPECT_FLOAT_EQ(p.UpperLimit[2][4], 0.0f);
}

TEST(Family71xxTables, SetupModelLeavesUnitsStateAlone) {
    TFamily71xx p(9);
    p.UnitGroup = 3;
    p.DownRangeRatio = 0.06f;
    p.SumAxes = 1;
    p.CurrentRange[2] = 3;
    p.AxisMask = 2;
    p.SetupModel();
    EXPECT_EQ(p.UnitGroup, 1);
    EXPECT_FLOAT_EQ(p.DownRangeRatio, 0.06f);
    EXPECT_EQ(p.SumAxes.load(), 1);
    EXPECT_EQ(p.CurrentRange[2].load(), 3);
    EXPECT_EQ(p.AxisMask.load(), 2);
}
