// Every export with the arguments hosts get wrong: garbage, null and stale
// handles, null out-parameters, lengths of 0 and below, values out of range,
// connection texts and labels of every shape. Each answers a defined status
// and writes nothing it should not.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ZELProbe.h"
#include "ZELTypes.h"

namespace {

// Out-parameters every call writes through; each starts as a sentinel.
struct Outs {
    float F[4] = {-7, -7, -7, -7};
    int I[4] = {-7, -7, -7, -7};
    char Text[16];
    Outs() { std::memset(Text, 'K', sizeof Text); }
    bool Untouched() const {
        for (float f : F)
            if (f != -7) return false;
        for (int i : I)
            if (i != -7) return false;
        for (char c : Text)
            if (c != 'K') return false;
        return true;
    }
};

using Call = std::function<int(ProbeHandle, Outs &)>;
struct Export {
    const char *Name;
    Call Run;
};

// Every export that names a probe, called with sound out-parameters; none of
// them starts anything that lasts (a missing file, a zero-row load).
const std::vector<Export> &ProbeExports() {
    static const std::vector<Export> all = {
        {"ZEL_ProbeStatus", [](ProbeHandle h, Outs &) { return ZEL_ProbeStatus(h); }},
        {"ZEL_InitiateReadField", [](ProbeHandle h, Outs &) { return ZEL_InitiateReadField(h); }},
        {"ZEL_ReadFieldSynchronous",
         [](ProbeHandle h, Outs &o) { return ZEL_ReadFieldSynchronous(h, &o.F[0], &o.F[1], &o.F[2], &o.F[3]); }},
        {"ZEL_Field", [](ProbeHandle h, Outs &o) { return ZEL_Field(h, &o.F[0], &o.F[1], &o.F[2], &o.F[3]); }},
        {"ZEL_CombinedField", [](ProbeHandle h, Outs &o) { return ZEL_CombinedField(h, &o.F[0]); }},
        {"ZEL_InitiateReadBattery", [](ProbeHandle h, Outs &) { return ZEL_InitiateReadBattery(h); }},
        {"ZEL_ReadBatterySynchronous", [](ProbeHandle h, Outs &o) { return ZEL_ReadBatterySynchronous(h, &o.I[0]); }},
        {"ZEL_Battery", [](ProbeHandle h, Outs &o) { return ZEL_Battery(h, &o.I[0]); }},
        {"ZEL_InitiateReadTemperature", [](ProbeHandle h, Outs &) { return ZEL_InitiateReadTemperature(h); }},
        {"ZEL_ReadTemperatureSynchronous",
         [](ProbeHandle h, Outs &o) { return ZEL_ReadTemperatureSynchronous(h, &o.I[0]); }},
        {"ZEL_TemperatureC", [](ProbeHandle h, Outs &o) { return ZEL_TemperatureC(h, &o.I[0]); }},
        {"ZEL_AnalogConverter", [](ProbeHandle h, Outs &o) { return ZEL_AnalogConverter(h, &o.I[0], &o.I[1], &o.I[2]); }},
        {"ZEL_Gain", [](ProbeHandle h, Outs &o) { return ZEL_Gain(h, &o.I[0], &o.I[1], &o.I[2]); }},
        {"ZEL_CalculateField", [](ProbeHandle h, Outs &o) { return ZEL_CalculateField(h, 100, 0, 1, &o.F[0]); }},
        {"ZEL_SupplyVoltage", [](ProbeHandle h, Outs &o) { return ZEL_SupplyVoltage(h, &o.F[0]); }},
        {"ZEL_LaserCurrent", [](ProbeHandle h, Outs &o) { return ZEL_LaserCurrent(h, &o.F[0]); }},
        {"ZEL_LaserTemperature", [](ProbeHandle h, Outs &o) { return ZEL_LaserTemperature(h, &o.F[0]); }},
        {"ZEL_Model", [](ProbeHandle h, Outs &o) { return ZEL_Model(h, o.Text, sizeof o.Text); }},
        {"ZEL_SerialNumber", [](ProbeHandle h, Outs &o) { return ZEL_SerialNumber(h, o.Text, sizeof o.Text); }},
        {"ZEL_CalibrationDate", [](ProbeHandle h, Outs &o) { return ZEL_CalibrationDate(h, o.Text, sizeof o.Text); }},
        {"ZEL_Firmware", [](ProbeHandle h, Outs &o) { return ZEL_Firmware(h, o.Text, sizeof o.Text); }},
        {"ZEL_ProbeName", [](ProbeHandle h, Outs &o) { return ZEL_ProbeName(h, o.Text, sizeof o.Text); }},
        {"ZEL_GetUnitsString", [](ProbeHandle h, Outs &o) { return ZEL_GetUnitsString(h, o.Text, sizeof o.Text); }},
        {"ZEL_GetProbeResponses",
         [](ProbeHandle h, Outs &o) { return ZEL_GetProbeResponses(h, o.Text, sizeof o.Text); }},
        {"ZEL_SetRange", [](ProbeHandle h, Outs &) { return ZEL_SetRange(h, 1); }},
        {"ZEL_SetUnits", [](ProbeHandle h, Outs &) { return ZEL_SetUnits(h, 1); }},
        {"ZEL_QueryRange",
         [](ProbeHandle h, Outs &o) { return ZEL_QueryRange(h, &o.I[0], &o.I[1], &o.I[2], &o.I[3]); }},
        {"ZEL_ZeroProbe", [](ProbeHandle h, Outs &) { return ZEL_ZeroProbe(h); }},
        {"ZEL_AxisEnable", [](ProbeHandle h, Outs &) { return ZEL_AxisEnable(h, 7); }},
        {"ZEL_AxisEnableStatus", [](ProbeHandle h, Outs &o) { return ZEL_AxisEnableStatus(h, &o.I[0]); }},
        {"ZEL_FindPeakedAxis", [](ProbeHandle h, Outs &o) { return ZEL_FindPeakedAxis(h, &o.I[0]); }},
        {"ZEL_WriteCoefficientsToProbe",
         [](ProbeHandle h, Outs &) { return ZEL_WriteCoefficientsToProbe(h, "/nonexistent/coefficients.txt"); }},
        {"ZEL_AreCoefficientsLoadedCorrectly",
         [](ProbeHandle h, Outs &) { return ZEL_AreCoefficientsLoadedCorrectly(h, "/nonexistent/coefficients.txt"); }},
        {"ZEL_UseFileCoefficients",
         [](ProbeHandle h, Outs &) { return ZEL_UseFileCoefficients(h, "/nonexistent/coefficients.txt"); }},
        {"ZEL_LoadCorrectionFactors", [](ProbeHandle h, Outs &) { return ZEL_LoadCorrectionFactors(h, nullptr, 0); }},
        {"ZEL_CorrectionFrequency", [](ProbeHandle h, Outs &) { return ZEL_CorrectionFrequency(h, 1.0f); }},
        {"ZEL_WriteString", [](ProbeHandle h, Outs &) { return ZEL_WriteString(h, "X\r"); }},
        {"ZEL_ReadString", [](ProbeHandle h, Outs &o) { return ZEL_ReadString(h, o.Text, sizeof o.Text); }},
        {"ZEL_ReadStringSynchronous",
         [](ProbeHandle h, Outs &o) { return ZEL_ReadStringSynchronous(h, o.Text, sizeof o.Text, 10); }},
        {"ZEL_LastProbeResponse",
         [](ProbeHandle h, Outs &o) { return ZEL_LastProbeResponse(h, o.Text, sizeof o.Text); }},
    };
    return all;
}

ProbeHandle Simulated(const char *name) {
    ProbeHandle h = nullptr;
    EXPECT_EQ(ZEL_CreateProbe(name, &h, "SIMULATED", "Virtual"), 0);
    return h;
}

}  // namespace

TEST(RobustExports, HandlesThatNameNoLiveProbeAnswerOneAndWriteNothing) {
    ProbeHandle live = Simulated("live");
    ProbeHandle stale = Simulated("stale");
    ASSERT_EQ(ZEL_RemoveProbe(stale), 0);
    int onTheStack[4] = {};
    const struct {
        const char *What;
        ProbeHandle H;
    } handles[] = {
        {"null", nullptr},
        {"stale", stale},
        {"a host variable", static_cast<ProbeHandle>(onTheStack)},
        {"small number", reinterpret_cast<ProbeHandle>(0x10)},
        {"all ones", reinterpret_cast<ProbeHandle>(~static_cast<uintptr_t>(0))},
        {"inside the live probe", static_cast<ProbeHandle>(static_cast<char *>(live) + 8)},
    };
    for (const auto &h : handles) {
        for (const Export &e : ProbeExports()) {
            Outs o;
            EXPECT_EQ(e.Run(h.H, o), Status::BadHandle) << e.Name << " with a " << h.What << " handle";
            EXPECT_TRUE(o.Untouched()) << e.Name << " with a " << h.What << " handle";
        }
        EXPECT_EQ(ZEL_IsOperationComplete(h.H), 1) << h.What;
        EXPECT_EQ(ZEL_RemoveProbe(h.H), 8) << h.What;
    }
    // The live probe is still there and sound after all of it.
    float c = 0;
    EXPECT_EQ(ZEL_CombinedField(live, &c), 0);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName("live"), live);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName("stale"), nullptr);
    EXPECT_EQ(ZEL_RemoveProbe(live), 0);
}

TEST(RobustExports, NullOutParametersAndBadLengthsAnswerElevenAndWriteNothing) {
    ProbeHandle h = Simulated("outs");
    Outs o;
    float *f = o.F;
    int *i = o.I;
    char *t = o.Text;
    using Text = int(ZEL_CALL *)(ProbeHandle, char *, int);
    const Text texts[] = {&ZEL_Model,        &ZEL_SerialNumber,   &ZEL_CalibrationDate,   &ZEL_Firmware,
                          &ZEL_ProbeName,    &ZEL_GetUnitsString, &ZEL_GetProbeResponses, &ZEL_ReadString,
                          &ZEL_LastProbeResponse};
    std::vector<std::pair<std::string, std::function<int()>>> cases = {
        {"ReadFieldSynchronous x", [&] { return ZEL_ReadFieldSynchronous(h, nullptr, f, f, f); }},
        {"ReadFieldSynchronous y", [&] { return ZEL_ReadFieldSynchronous(h, f, nullptr, f, f); }},
        {"ReadFieldSynchronous z", [&] { return ZEL_ReadFieldSynchronous(h, f, f, nullptr, f); }},
        {"Field combined", [&] { return ZEL_Field(h, f, f, f, nullptr); }},
        {"Field all", [&] { return ZEL_Field(h, nullptr, nullptr, nullptr, nullptr); }},
        {"ReadTemperatureSynchronous", [&] { return ZEL_ReadTemperatureSynchronous(h, nullptr); }},
        {"AnalogConverter z", [&] { return ZEL_AnalogConverter(h, i, i, nullptr); }},
        {"Gain y", [&] { return ZEL_Gain(h, i, nullptr, i); }},
        {"LaserCurrent", [&] { return ZEL_LaserCurrent(h, nullptr); }},
        {"LaserTemperature", [&] { return ZEL_LaserTemperature(h, nullptr); }},
        {"QueryRange x", [&] { return ZEL_QueryRange(h, nullptr, i, i, i); }},
        {"ReadStringSynchronous null", [&] { return ZEL_ReadStringSynchronous(h, nullptr, 8, 10); }},
        {"ReadStringSynchronous length 0", [&] { return ZEL_ReadStringSynchronous(h, t, 0, 10); }},
        {"WriteCoefficientsToProbe null", [&] { return ZEL_WriteCoefficientsToProbe(h, nullptr); }},
        {"AreCoefficientsLoadedCorrectly null", [&] { return ZEL_AreCoefficientsLoadedCorrectly(h, nullptr); }},
        {"LoadCorrectionFactors null rows", [&] { return ZEL_LoadCorrectionFactors(h, nullptr, INT_MAX); }},
        {"Version null", [&] { return ZEL_Version(nullptr, 8); }},
        {"Version length 0", [&] { return ZEL_Version(t, 0); }},
        {"GetErrorDescription null", [&] { return ZEL_GetErrorDescription(5, nullptr, 8); }},
        {"GetErrorDescription length INT_MIN", [&] { return ZEL_GetErrorDescription(5, t, INT_MIN); }},
        {"AxisEnable 8", [&] { return ZEL_AxisEnable(h, 8); }},
        {"AxisEnable INT_MIN", [&] { return ZEL_AxisEnable(h, INT_MIN); }},
        {"AxisEnable INT_MAX", [&] { return ZEL_AxisEnable(h, INT_MAX); }},
        {"AxisEnable 8, stale handle", [&] { return ZEL_AxisEnable(reinterpret_cast<ProbeHandle>(0x10), 8); }},
    };
    for (Text text : texts) {
        for (int length : {0, -1, INT_MIN}) {
            cases.push_back({"text export length " + std::to_string(length), [=] { return text(h, t, length); }});
        }
        cases.push_back({"text export null buffer", [=] { return text(h, nullptr, 16); }});
    }
    for (const auto &c : cases) {
        EXPECT_EQ(c.second(), Status::InvalidParameter) << c.first;
        EXPECT_TRUE(o.Untouched()) << c.first;
    }
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}

TEST(RobustExports, TextBuffersOfOneByteGetOnlyTheTerminator) {
    ProbeHandle h = Simulated("a name longer than any buffer of one byte");
    using Text = int(ZEL_CALL *)(ProbeHandle, char *, int);
    const Text texts[] = {&ZEL_Model, &ZEL_SerialNumber, &ZEL_CalibrationDate, &ZEL_Firmware, &ZEL_ProbeName,
                          &ZEL_GetUnitsString, &ZEL_GetProbeResponses, &ZEL_LastProbeResponse};
    for (Text text : texts) {
        char buffer[3] = {'K', 'K', 'K'};
        EXPECT_EQ(text(h, buffer, 1), 0);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[1], 'K') << "written past the length";
    }
    char buffer[3] = {'K', 'K', 'K'};
    EXPECT_EQ(ZEL_Version(buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'K');
    EXPECT_EQ(ZEL_GetErrorDescription(INT_MIN, buffer, 1), 0);
    EXPECT_EQ(buffer[1], 'K');
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}

TEST(RobustExports, ValuesOutOfRangeAnswerDefinedStatuses) {
    ProbeHandle h = Simulated("values");
    float field = -7;
    const struct {
        const char *What;
        std::function<int()> Call;
        std::vector<int> Allowed;
    } cases[] = {
        {"SetRange -1", [&] { return ZEL_SetRange(h, -1); }, {0, 11, 21}},
        {"SetRange INT_MIN", [&] { return ZEL_SetRange(h, INT_MIN); }, {0, 11, 21}},
        {"SetRange INT_MAX", [&] { return ZEL_SetRange(h, INT_MAX); }, {0, 11, 21}},
        {"SetUnits 0", [&] { return ZEL_SetUnits(h, 0); }, {0, 11, 21}},
        {"SetUnits INT_MAX", [&] { return ZEL_SetUnits(h, INT_MAX); }, {0, 11, 21}},
        {"CalculateField axis 0", [&] { return ZEL_CalculateField(h, 1, 0, 0, &field); }, {11, 28}},
        {"CalculateField axis 4", [&] { return ZEL_CalculateField(h, 1, 0, 4, &field); }, {11, 28}},
        {"CalculateField gain -1", [&] { return ZEL_CalculateField(h, 1, -1, 1, &field); }, {12, 28}},
        {"CalculateField reading INT_MIN", [&] { return ZEL_CalculateField(h, INT_MIN, 0, 1, &field); }, {0, 28}},
        {"CorrectionFrequency NaN", [&] { return ZEL_CorrectionFrequency(h, std::nanf("")); }, {31, 32, 33}},
        {"LoadCorrectionFactors -5 rows", [&] { return ZEL_LoadCorrectionFactors(h, nullptr, -5); }, {0, 33}},
        {"ReadStringSynchronous time-out -1", [&] {
             char text[8];
             return ZEL_ReadStringSynchronous(h, text, sizeof text, -1);
         }, {0, 17}},
        {"GetErrorDescription INT_MAX", [&] {
             char text[64];
             return ZEL_GetErrorDescription(INT_MAX, text, sizeof text);
         }, {0}},
    };
    for (const auto &c : cases) {
        const int s = c.Call();
        bool allowed = false;
        for (int a : c.Allowed) allowed = allowed || a == s;
        EXPECT_TRUE(allowed) << c.What << " answered " << s;
    }
    // A failed calculation writes nothing.
    EXPECT_EQ(field, -7);
    float x, y, z, c;
    EXPECT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c), 0) << "the probe is still sound";
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}

TEST(RobustExports, ConnectionTextsAndLabelsOfEveryShape) {
    const std::string over(100000, 'C');
    const struct {
        const char *What;
        std::string Connection;
        std::string Label;
        int Expected;
    } cases[] = {
        {"empty connection", "", "Virtual", 20},
        {"unknown resource", "USB0::1::2", "Virtual", 20},
        {"over-long unknown resource", over, "Virtual", 20},
        {"binary connection", std::string("\xFF\x01\x80", 3), "Virtual", 20},
        {"COM without a number", "COM", "QV-71xx", 3},
        {"COM 0", "COM0", "QV-71xx", 3},
        {"COM negative", "COM-1", "QV-71xx", 3},
        {"COM that does not exist", "COM200", "QV-71xx", 3},
        {"COM with a huge number", "COM99999999999999999999", "QV-71xx", 3},
        {"COM with an over-long tail", "COM" + over, "QV-71xx", 3},
        {"ASRL alone", "ASRL", "QV-71xx", 3},
        {"ASRL that does not exist", "ASRL200::INSTR", "QV-71xx", 3},
        {"ASRL over-long", "ASRL" + over, "QV-71xx", 3},
        {"empty label", "SIMULATED", "", 2},
        {"label of another case", "SIMULATED", "virtual", 2},
        {"label with a trailing blank", "SIMULATED", "Virtual ", 2},
        {"over-long label", "SIMULATED", over, 2},
        {"binary label", "SIMULATED", std::string("\xB2\x01\xFF", 3), 2},
    };
    for (const auto &c : cases) {
        ProbeHandle h = reinterpret_cast<ProbeHandle>(0x5A5A);
        const int s = ZEL_CreateProbe("shape", &h, c.Connection.c_str(), c.Label.c_str());
        EXPECT_EQ(s, c.Expected) << c.What;
        EXPECT_EQ(h, reinterpret_cast<ProbeHandle>(0x5A5A)) << c.What << ": the handle is written only on success";
        EXPECT_EQ(ZEL_FindProbeHandleGivenName("shape"), nullptr) << c.What << ": no probe is left behind";
    }
    // Names of any length are kept and cut only by the host's buffer.
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe(over.c_str(), &h, "SIMULATED", "Virtual"), 0);
    char name[8];
    EXPECT_EQ(ZEL_ProbeName(h, name, sizeof name), 0);
    EXPECT_STREQ(name, "CCCCCCC");
    EXPECT_EQ(ZEL_FindProbeHandleGivenName(over.c_str()), h);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    ASSERT_EQ(ZEL_CreateProbe("", &h, "SIMULATED", "Virtual"), 0);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName(""), h);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    EXPECT_EQ(ZEL_CreateProbe(nullptr, &h, "SIMULATED", "Virtual"), 11);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName(nullptr), nullptr);
}
