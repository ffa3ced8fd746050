#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TErrorHandler.h"
#include "TProbeManager.h"
#include "ZELProbe.h"

namespace {
std::string Describe(int code) {
    std::string text;
    TErrorHandler::GetErrorDescription(code, text);
    return text;
}
}  // namespace

TEST(ErrorDescription, EveryDefinedCodeHasItsExactText) {
    const struct {
        int Code;
        const char *Text;
    } cases[] = {
        {0, "OK"},
        {1, "Error# 1  Probe handle does not exist.  "},
        {2, "Error# 2  Probe model not recognized.  "},
        {3, "Error# 3  Unable to open communication port.  "},
        {4, "Error# 4  Probe not connected.  "},
        {5, "Error# 5  Probe response incorrect.  "},
        {6, "Error# 6  Operation Timeout.  "},
        {7, "Error# 7  Probe Busy.  "},
        {8, "Error# 8  Probe object does not exist.  "},
        {9, "Error# 9  Probe did not respond.  "},
        {10, "Error# 10  Probe out of Range.  "},
        {11, "Error# 11  Invalid input parameter.  "},
        {12, "Error# 12  Probe returning invalid gain setting.  Cycle probe power"},
        {13, "Error# 13  Error in closing the comm port.  "},
        {14, "Error# 14  Unable to purge comm port.  "},
        {15, "Error# 15  Comm port error.  "},
        {16, "Error# 16  Error in writing to comm port.  "},
        {17, "Error# 17  Error in reading from comm port.  "},
        {18, "Error# 18  Laser current too high.  "},
        {19, "Error# 19  Internal thread error.  "},
        {20, "Error# 20  Bad connection string.  "},
        {21, "Error# 21  Value can't be set.  "},
        {22, "Error# 22  Probe model not supported.  "},
        {23, "Error# 23  Unable to open file.  "},
        {24, "Error# 24  Coefficients do not match.  "},
        {25, "Error# 25  Coefficient file string length error.  "},
        {26, "Error# 26  Probe is over range.  "},
        {27, "Error# 27  Probe is under range.  "},
        {28, "Error# 28  Probe function not available.  "},
        {29, "Error# 29  Probe battery failure.  "},
        {30, "Error# 30  Probe battery warning.  "},
        {31, "Error# 31  Correction data not loaded.  "},
        {32, "Error# 32  Frequency out of correction range.  "},
        {33, "Error# 33  Correction not available for this model.  "},
        {34, "Error# 34  Unidentified error."},
        {40, "Error# 40  Unidentified error."},
        {-1, "Error# -1  Unidentified error."},
        {-2147483647 - 1, "Error# -2147483648  Unidentified error."},
        {256, "Error# 256  Unidentified error."},
    };
    for (const auto &c : cases) EXPECT_EQ(Describe(c.Code), c.Text) << "code " << c.Code;
}

TEST(TextOutputRule, CopiesZeroFillsOrCutsAndAlwaysTerminates) {
    const struct {
        std::string Text;
        int Length;
        std::vector<char> Expected;
    } cases[] = {
        {"1.3.3", 4, {'1', '.', '3', 0}},
        {"1.3.3", 10, {'1', '.', '3', '.', '3', 0, 0, 0, 0, 0}},
        {"1.3.3", 6, {'1', '.', '3', '.', '3', 0}},
        {"1.3.3", 5, {'1', '.', '3', '.', 0}},
        {"1.3.3", 1, {0}},
        {"", 3, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        std::vector<char> buffer(c.Length + 4, 'X');
        TProbeManager::WriteText(c.Text, buffer.data(), c.Length);
        EXPECT_EQ(std::vector<char>(buffer.begin(), buffer.begin() + c.Length), c.Expected)
            << c.Text << " into " << c.Length;
        // Nothing beyond the host's length is touched.
        for (int i = c.Length; i < c.Length + 4; ++i) EXPECT_EQ(buffer[i], 'X');
    }
}

TEST(ErrorDescriptionExport, WritesByTheTextRuleAndRefusesBadBuffers) {
    char small[8];
    EXPECT_EQ(ZEL_GetErrorDescription(7, small, sizeof small), 0);
    EXPECT_EQ(std::string(small), "Error# ");

    char large[64];
    std::fill(std::begin(large), std::end(large), 'X');
    EXPECT_EQ(ZEL_GetErrorDescription(7, large, sizeof large), 0);
    EXPECT_EQ(std::string(large), "Error# 7  Probe Busy.  ");
    for (std::size_t i = std::string(large).size(); i < sizeof large; ++i) EXPECT_EQ(large[i], 0);

    EXPECT_EQ(ZEL_GetErrorDescription(7, nullptr, 10), 11);
    char untouched[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(ZEL_GetErrorDescription(7, untouched, 0), 11);
    EXPECT_EQ(ZEL_GetErrorDescription(7, untouched, -5), 11);
    EXPECT_EQ(untouched[0], 'a');
}

TEST(VersionExport, ReportsItsVersionText) {
    char buffer[10];
    EXPECT_EQ(ZEL_Version(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), "1.3.3");
    char four[4];
    EXPECT_EQ(ZEL_Version(four, sizeof four), 0);
    EXPECT_EQ(std::string(four), "1.3");
    EXPECT_EQ(ZEL_Version(nullptr, 4), 11);
}
