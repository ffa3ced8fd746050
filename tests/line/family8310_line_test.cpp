// The 8310 and laser-powered families through the exports, against emulated
// probes: in-process lines natively, a runner's lines under Wine (EmuLine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "EmuLine.h"
#include "ZELProbe.h"

namespace {

// An emulated probe on a line of its own. While a probe of the test holds the
// line, pass it as via (under Wine a control request otherwise opens the port
// itself).
struct Emulated {
    EmuLine Line;
    std::string Port;

    explicit Emulated(const std::string &model, const std::vector<std::string> &settings = {})
        : Line(model), Port(Line.Connection()) {
        EXPECT_TRUE(Line.Ok()) << Line.Problem();
        for (const auto &s : settings) EXPECT_EQ(Line.Command("set " + s).substr(0, 2), "OK") << s;
    }
    bool Ok() const { return Line.Ok(); }
    // How often the line received command (at baud, 0 for any). The
    // emulator reads what the library wrote in a thread of its own: a count
    // below expected is asked again, for 5 s at most.
    std::size_t Received(const std::string &command, uint32_t baud, ProbeHandle via, std::size_t expected) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::size_t n = 0;
            for (const auto &e : Line.Traffic(0, via))
                if (e.Kind == '<' && e.Text == command && (baud == 0 || e.Baud == baud)) ++n;
            if (n >= expected || std::chrono::steady_clock::now() > bound) return n;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

// A name no other process uses: test runs of other builds may share the
// temporary folder and remove their own files at any time.
std::string Unique(const std::string &name) {
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = static_cast<int>(getpid());
#endif
    return "zel-line-" + std::to_string(pid) + "-" + name;
}

const float FieldValues[3] = {1.5f, 22.0f, 180.0f};
std::vector<std::string> FieldSetting() {
    return {"field 1.5 22 180"};
}

std::string Text(int(ZEL_CALL *get)(ProbeHandle, char *, int), ProbeHandle h) {
    char buffer[128] = {};
    get(h, buffer, sizeof buffer);
    return buffer;
}

// The emulated field lies between the values of the neighbouring counts.
void ExpectWithinResolution(ProbeHandle h, const float (&reading)[3], const char *label) {
    int n[3], g[3];
    ZEL_AnalogConverter(h, &n[0], &n[1], &n[2]);
    ZEL_Gain(h, &g[0], &g[1], &g[2]);
    for (int a = 0; a < 3; ++a) {
        float below = 0, above = 0;
        ASSERT_EQ(ZEL_CalculateField(h, n[a] - 1, g[a], a + 1, &below), 0);
        ASSERT_EQ(ZEL_CalculateField(h, n[a] + 1, g[a], a + 1, &above), 0);
        EXPECT_LE(below, FieldValues[a]) << label << " axis " << a;
        EXPECT_GE(above, FieldValues[a]) << label << " axis " << a;
        EXPECT_LE(below, reading[a]) << label << " axis " << a;
        EXPECT_GE(above, reading[a]) << label << " axis " << a;
    }
}

std::string CoefficientFile(const std::string &name, const std::vector<std::string> &lines) {
    const auto path = std::filesystem::temp_directory_path() / Unique(name);
    std::ofstream file(path, std::ios::binary);
    for (const auto &l : lines) file << l << "\r\n";
    return path.string();
}

int ZEL_CALL AnswerOk(const char *, const char *) {
    return 1;
}

}  // namespace

TEST(Family8310Line, EveryLabelCreatesItsProbeAndReproducesTheField) {
    const struct {
        const char *Label, *Model;
        bool Calibrated;  // D3 readings
        const char *ModelText;
    } cases[] = {
        {"QV-8310", "8310", true, "QV-8310"},       {"QV-8310 ZEL-CAL", "8310CAL", false, "QV-8310"},
        {"QV-8310 MS", "8310MS", false, "QV-8310"}, {"QV-8310 HS", "8310HS", false, "QV-8310"},
        {"Laser", "laser", true, "QV-L310"},        {"Laser ZEL-CAL", "laserCAL", false, "QV-L310"},
        {"Laser HS", "laserHS", false, "QV-L310"},
    };
    for (const auto &c : cases) {
        Emulated probe(c.Model, FieldSetting());
        ASSERT_TRUE(probe.Ok()) << c.Label;
        ProbeHandle h = nullptr;
        ASSERT_EQ(ZEL_CreateProbe(c.Label, &h, probe.Port.c_str(), c.Label), 0) << c.Label;
        EXPECT_EQ(Text(&ZEL_Model, h), c.ModelText) << c.Label;
        float r[3], combined = 0;
        ASSERT_EQ(ZEL_ReadFieldSynchronous(h, &r[0], &r[1], &r[2], &combined), 0) << c.Label;
        if (c.Calibrated) {
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(r[a], FieldValues[a], 0.0005) << c.Label;
        } else {
            ExpectWithinResolution(h, r, c.Label);
        }
        EXPECT_EQ(probe.Received("M\r", 0, h, c.Calibrated ? 0 : 1), c.Calibrated ? 0u : 1u) << c.Label;
        EXPECT_EQ(ZEL_RemoveProbe(h), 0) << c.Label;
    }
}

TEST(Family8310Line, HighSpeedProbeEndsAt19200AndReturnsTo9600) {
    Emulated probe("8310HS", FieldSetting());
    ASSERT_TRUE(probe.Ok());
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("hs", &h, probe.Port.c_str(), "QV-8310 HS"), 0);
    EXPECT_EQ(probe.Line.LineBaud(h), 19200u);
    EXPECT_EQ(probe.Received("F2\r", 9600, h, 1), 1u);
    float x, y, z, c;
    EXPECT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c), 0);
    EXPECT_EQ(probe.Received("S\r", 19200, h, 1), 1u);
    ASSERT_EQ(ZEL_RemoveProbe(h), 0);
    EXPECT_EQ(probe.Received("F1\r", 19200, nullptr, 1), 1u);
}

TEST(Family8310Line, HighSpeedProbeLeftAt19200IsFoundByTheRetry) {
    Emulated probe("8310HS", {"baud 19200"});
    ASSERT_TRUE(probe.Ok());
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("hs", &h, probe.Port.c_str(), "QV-8310 HS"), 0);
    EXPECT_EQ(probe.Line.LineBaud(h), 19200u);
    EXPECT_EQ(probe.Received("I\r", 19200, h, 1), 1u);
    EXPECT_EQ(probe.Received("M\r", 19200, h, 1), 1u);
    EXPECT_EQ(probe.Received("F2\r", 0, h, 0), 0u);
    ASSERT_EQ(ZEL_RemoveProbe(h), 0);
}

TEST(Family8310Line, WrittenCoefficientsMatchTheSameFileAndNotAChangedOne) {
    std::vector<std::string> lines;
    // Offset 0, exponent 0.9, and a multiplier ten times larger per range.
    const char *const multipliers[4] = {"0.01234", "0.12340", "1.23400", "12.3400"};
    for (int i = 0; i < 72; ++i) lines.push_back(i % 3 == 2 ? "0.90000" : i % 3 == 1 ? multipliers[i / 18] : "0.00000");
    const std::string same = CoefficientFile("8310-coefficients.txt", lines);
    lines[40] = "0.01300";
    const std::string changed = CoefficientFile("8310-changed.txt", lines);

    Emulated probe("8310CAL", FieldSetting());
    ASSERT_TRUE(probe.Ok());
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("cal", &h, probe.Port.c_str(), "QV-8310 ZEL-CAL"), 0);
    ZELX_SetPromptHandler(&AnswerOk);
    EXPECT_EQ(ZEL_WriteCoefficientsToProbe(h, same.c_str()), 0);
    EXPECT_EQ(ZEL_AreCoefficientsLoadedCorrectly(h, same.c_str()), 0);
    EXPECT_EQ(ZEL_AreCoefficientsLoadedCorrectly(h, changed.c_str()), 24);
    ZELX_SetPromptHandler(nullptr);
    // The probe now computes with the written table, and so does the library.
    float r[3], combined;
    ASSERT_EQ(ZEL_ReadFieldSynchronous(h, &r[0], &r[1], &r[2], &combined), 0);
    ExpectWithinResolution(h, r, "after writing");
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    std::filesystem::remove(same);
    std::filesystem::remove(changed);
}

TEST(Family8310Line, DecimalsBeyondADoubleReadAsInfinityInRepliesAndAreRefusedInCoefficientFiles) {
    {
        // 1e309 overflows a double, 01e40 only a float; both are infinite.
        Emulated probe("8310", {"d3 1e30901e401.000"});
        ASSERT_TRUE(probe.Ok());
        ProbeHandle h = nullptr;
        ASSERT_EQ(ZEL_CreateProbe("d3", &h, probe.Port.c_str(), "QV-8310"), 0);
        float x = 0, y = 0, z = 0, combined = 0;
        ASSERT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined), 0);
        EXPECT_TRUE(std::isinf(x) && x > 0) << x;
        EXPECT_TRUE(std::isinf(y) && y > 0) << y;
        EXPECT_FLOAT_EQ(z, 1.0f);
        EXPECT_TRUE(std::isinf(combined)) << combined;
        EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    }
    // A file line with an exponent is no plain decimal: the file is refused
    // and the probe's own coefficients stay in use.
    std::vector<std::string> lines;
    for (int i = 0; i < 72; ++i) lines.push_back(i % 3 == 0 ? "1E+4000" : i % 3 == 1 ? "0.01234" : "0.90000");
    const std::string huge = CoefficientFile("8310-huge.txt", lines);
    Emulated probe("8310CAL", FieldSetting());
    ASSERT_TRUE(probe.Ok());
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("cal", &h, probe.Port.c_str(), "QV-8310 ZEL-CAL"), 0);
    EXPECT_EQ(ZEL_UseFileCoefficients(h, huge.c_str()), 25);
    for (int axis = 1; axis <= 3; ++axis) {
        float field = 0;
        EXPECT_EQ(ZEL_CalculateField(h, 100, 0x00, axis, &field), 0);
        EXPECT_TRUE(std::isfinite(field)) << "axis " << axis << ": " << field;
    }
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    std::filesystem::remove(huge);
}

TEST(Family8310Line, AFolderNamedAsCoefficientFileCannotBeOpened) {
    Emulated probe("8310CAL", FieldSetting());
    ASSERT_TRUE(probe.Ok());
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("cal", &h, probe.Port.c_str(), "QV-8310 ZEL-CAL"), 0);
    const std::string folder = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(ZEL_UseFileCoefficients(h, folder.c_str()), 23);
    EXPECT_EQ(ZEL_WriteCoefficientsToProbe(h, folder.c_str()), 23);
    EXPECT_EQ(ZEL_AreCoefficientsLoadedCorrectly(h, folder.c_str()), 23);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}

TEST(Family8310Line, CorrectionScalesTheReadingByTheInterpolatedFactor) {
    const auto previous = std::filesystem::current_path();
    const auto directory = std::filesystem::temp_directory_path() / Unique("8310-correction");
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);

    Emulated probe("8310CAL", FieldSetting());
    ASSERT_TRUE(probe.Ok());
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("cal", &h, probe.Port.c_str(), "QV-8310 ZEL-CAL"), 0);
    float plain[3], corrected[3], c;
    ASSERT_EQ(ZEL_ReadFieldSynchronous(h, &plain[0], &plain[1], &plain[2], &c), 0);
    const ZEL_CorrectionDataStruct rows[] = {{200, 2.0f, 3.0f, 4.0f}, {100, 1.0f, 1.0f, 1.0f}};
    ASSERT_EQ(ZEL_LoadCorrectionFactors(h, rows, 2), 0);
    ASSERT_EQ(ZEL_CorrectionFrequency(h, 150.0f), 0);
    ASSERT_EQ(ZEL_ReadFieldSynchronous(h, &corrected[0], &corrected[1], &corrected[2], &c), 0);
    const float factors[3] = {1.5f, 2.0f, 2.5f};
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(corrected[a], plain[a] * factors[a]) << a;
    EXPECT_EQ(ZEL_CorrectionFrequency(h, 250.0f), 32);
    ASSERT_EQ(ZEL_ReadFieldSynchronous(h, &corrected[0], &corrected[1], &corrected[2], &c), 0);
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(corrected[a], plain[a]) << a;
    EXPECT_TRUE(std::filesystem::exists("SORTED.txt"));
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
}

TEST(LaserLine, StatusValuesAndTheEndCommandOnceAtRemoval) {
    const struct {
        const char *Label, *Model;
    } cases[] = {{"Laser", "laser"}, {"Laser ZEL-CAL", "laserCAL"}, {"Laser HS", "laserHS"}};
    for (const auto &c : cases) {
        Emulated probe(c.Model, {"current 1.25", "lasertemperature 31.5", "temperature 27", "supply 3.3"});
        ASSERT_TRUE(probe.Ok()) << c.Label;
        ProbeHandle h = nullptr;
        ASSERT_EQ(ZEL_CreateProbe(c.Label, &h, probe.Port.c_str(), c.Label), 0) << c.Label;
        EXPECT_EQ(probe.Line.LineBaud(h), 115200u);
        int battery = 0, temperature = 0;
        EXPECT_EQ(ZEL_Battery(h, &battery), 0);
        EXPECT_EQ(battery, 100);
        ASSERT_EQ(ZEL_ReadTemperatureSynchronous(h, &temperature), 0) << c.Label;
        EXPECT_EQ(temperature, 27);
        float current = 0, laser = 0, supply = 0;
        ZEL_LaserCurrent(h, &current);
        ZEL_LaserTemperature(h, &laser);
        ZEL_SupplyVoltage(h, &supply);
        EXPECT_NEAR(current, 1.25, 5.0 / 4095);
        EXPECT_FLOAT_EQ(laser, 31.5f);
        EXPECT_NEAR(supply, 3.3, 0.006);
        EXPECT_EQ(probe.Received("o\r", 0, h, 0), 0u) << c.Label;
        ASSERT_EQ(ZEL_RemoveProbe(h), 0) << c.Label;
        EXPECT_EQ(probe.Received("o\r", 0, nullptr, 1), 1u) << c.Label;
    }
}
