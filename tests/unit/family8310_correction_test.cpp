// Frequency correction: the stable sort, "SORTED.txt", the lookup with its
// interpolation and statuses, and the factors' effect on readings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TFamily8310.h"
#include "TFamilyLaserD.h"
#include "scommand_fixture.h"

using namespace scommand;

namespace {

// Runs each test in a fresh working directory, where "SORTED.txt" goes.
class Correction : public ::testing::Test {
protected:
    void SetUp() override {
        Previous = std::filesystem::current_path();
        Directory = std::filesystem::temp_directory_path() /
                    ("zel-correction-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Directory);
        std::filesystem::current_path(Directory);
    }
    void TearDown() override {
        std::filesystem::current_path(Previous);
        std::error_code ignored;
        std::filesystem::remove_all(Directory, ignored);
    }
    static std::string Sorted() {
        std::ifstream file("SORTED.txt", std::ios::binary);
        if (!file) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    static std::vector<float> Factors(const TFamily8310 &p) { return {p.AxisFactorX, p.AxisFactorY, p.AxisFactorZ}; }

    std::filesystem::path Previous, Directory;
};

using Rows = std::vector<CorrectionDataStruct>;

}  // namespace

TEST_F(Correction, RowsAreSortedStablyAndWrittenToSortedTxt) {
    const struct {
        const char *Name;
        Rows In;
        Rows Out;
        std::string File;
    } cases[] = {
        {"reversed order",
         {{300, 3, 30, 300}, {100, 1, 10, 100}, {200, 2, 20, 200}},
         {{100, 1, 10, 100}, {200, 2, 20, 200}, {300, 3, 30, 300}},
         "0    100,1,10,100\r\n1    200,2,20,200\r\n2    300,3,30,300\r\n"},
        {"equal frequencies keep their order",
         {{200, 1, 1, 1}, {100, 5, 5, 5}, {200, 2, 2, 2}, {100, 6, 6, 6}},
         {{100, 5, 5, 5}, {100, 6, 6, 6}, {200, 1, 1, 1}, {200, 2, 2, 2}},
         "0    100,5,5,5\r\n1    100,6,6,6\r\n2    200,1,1,1\r\n3    200,2,2,2\r\n"},
        {"six significant digits in general notation",
         {{1e6f, 0.5f, 1.234567f, -0.000125f}, {0.001f, 123456789.0f, 1e-5f, 100000.0f}},
         {{0.001f, 123456789.0f, 1e-5f, 100000.0f}, {1e6f, 0.5f, 1.234567f, -0.000125f}},
         "0    0.001,1.23457e+08,1e-05,100000\r\n1    1e+06,0.5,1.23457,-0.000125\r\n"},
        {"one row", {{50, 1, 2, 3}}, {{50, 1, 2, 3}}, "0    50,1,2,3\r\n"},
        {"no rows", {}, {}, ""},
    };
    for (const auto &c : cases) {
        TFamily8310 probe;
        EXPECT_EQ(probe.LoadCorrectionFactors(c.In.data(), static_cast<int>(c.In.size())), 0) << c.Name;
        ASSERT_EQ(probe.CorrectionData.size(), c.Out.size()) << c.Name;
        for (std::size_t i = 0; i < c.Out.size(); ++i) {
            const auto &got = probe.CorrectionData[i];
            const auto &want = c.Out[i];
            EXPECT_EQ((std::vector<float>{got.Frequency, got.FactorX, got.FactorY, got.FactorZ}),
                      (std::vector<float>{want.Frequency, want.FactorX, want.FactorY, want.FactorZ}))
                << c.Name << " row " << i;
        }
        EXPECT_EQ(Sorted(), c.File) << c.Name;
    }
}

TEST_F(Correction, ALoadReplacesTheTableAndAnEmptyOrNullLoadEmptiesItAndEndsItsCorrection) {
    TFamily8310 probe;
    const Rows rows = {{100, 2, 2, 2}, {200, 4, 4, 4}};
    probe.LoadCorrectionFactors(rows.data(), 2);
    ASSERT_EQ(probe.CorrectionFrequency(150), 0);
    // A load does not reset the factors in force.
    const Rows other = {{10, 7, 7, 7}};
    probe.LoadCorrectionFactors(other.data(), 1);
    EXPECT_EQ(Factors(probe), (std::vector<float>{3, 3, 3}));
    EXPECT_EQ(probe.CorrectionData.size(), 1u);
    for (const auto &load : {std::make_pair(rows.data(), 0), std::make_pair(rows.data(), -3),
                             std::make_pair(static_cast<const CorrectionDataStruct *>(nullptr), 5)}) {
        probe.LoadCorrectionFactors(rows.data(), 2);
        ASSERT_EQ(probe.CorrectionFrequency(150), 0);
        EXPECT_EQ(probe.LoadCorrectionFactors(load.first, load.second), 0);
        EXPECT_TRUE(probe.CorrectionData.empty());
        EXPECT_EQ(Sorted(), "");
        // No table, no correction: the factors of the old one are gone.
        EXPECT_EQ(Factors(probe), (std::vector<float>{1, 1, 1})) << load.second;
        EXPECT_EQ(probe.CorrectionFrequency(100), 31);
        EXPECT_EQ(Factors(probe), (std::vector<float>{1, 1, 1}));
    }
}

TEST_F(Correction, LookupInterpolatesBetweenNeighboursAndReportsTheEdges) {
    const Rows twoRows = {{200, 2.0f, 20.0f, 0.5f}, {100, 1.0f, 10.0f, 1.5f}};
    const Rows oneRow = {{100, 1.25f, 1.5f, 1.75f}};
    const Rows repeated = {{100, 1, 1, 1}, {100, 9, 9, 9}, {200, 2, 2, 2}};
    const struct {
        const char *Name;
        const Rows &Table;
        float Frequency;
        StatusCode Status;
        std::vector<float> Factors;
    } cases[] = {
        {"midpoint", twoRows, 150, 0, {1.5f, 15.0f, 1.0f}},
        {"a quarter", twoRows, 125, 0, {1.25f, 12.5f, 1.25f}},
        {"first row exactly", twoRows, 100, 0, {1.0f, 10.0f, 1.5f}},
        {"last row exactly", twoRows, 200, 0, {2.0f, 20.0f, 0.5f}},
        {"below", twoRows, 50, 32, {1, 1, 1}},
        {"above", twoRows, 250, 32, {1, 1, 1}},
        {"one row, its frequency", oneRow, 100, 0, {1.25f, 1.5f, 1.75f}},
        {"one row, below", oneRow, 99.9f, 32, {1, 1, 1}},
        {"one row, above", oneRow, 100.1f, 32, {1, 1, 1}},
        {"repeated frequency, the first loaded", repeated, 100, 0, {1, 1, 1}},
        {"after a repeated frequency", repeated, 150, 0, {5.5f, 5.5f, 5.5f}},
    };
    for (const auto &c : cases) {
        TFamily8310 probe;
        probe.AxisFactorX = probe.AxisFactorY = probe.AxisFactorZ = 7.0f;
        probe.LoadCorrectionFactors(c.Table.data(), static_cast<int>(c.Table.size()));
        EXPECT_EQ(probe.CorrectionFrequency(c.Frequency), c.Status) << c.Name;
        const auto got = Factors(probe);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], c.Factors[i]) << c.Name << " axis " << i;
    }
}

TEST_F(Correction, NothingLoadedIs31AndTheFactorsStay) {
    TFamily8310 probe;
    EXPECT_EQ(probe.CorrectionFrequency(100), 31);
    EXPECT_EQ(Factors(probe), (std::vector<float>{1, 1, 1}));
}

TEST_F(Correction, FactorsScaleSAndD3ReadingsOfEachAxis) {
    const Rows rows = {{100, 1.0f, 2.0f, 3.0f}, {200, 3.0f, 4.0f, 5.0f}};
    OnLine<TFamily8310> s;
    std::string text = CoefficientText(3, Identity);
    s.P->UseFileCoefficients(&text[0], static_cast<int>(text.size()));
    s.P->LoadCorrectionFactors(rows.data(), 2);
    ASSERT_EQ(s.P->CorrectionFrequency(150), 0);  // factors 2, 3, 4
    s.Reply(Frame12(10, 10, 10, 0, 0, 0));
    ASSERT_EQ(s.P->ReadField(), 0);
    EXPECT_EQ((std::vector<float>{s.P->FieldX, s.P->FieldY, s.P->FieldZ}), (std::vector<float>{20, 30, 40}));

    OnLine<TFamilyLaserD> d;
    d.P->LoadCorrectionFactors(rows.data(), 2);
    ASSERT_EQ(d.P->CorrectionFrequency(150), 0);
    d.Reply(":D000100001000010x");
    ASSERT_EQ(d.P->ReadField(), 0);
    EXPECT_EQ((std::vector<float>{d.P->FieldX, d.P->FieldY, d.P->FieldZ}), (std::vector<float>{20, 30, 40}));
    d.Remove();
}
