// Runs in a process of its own: the library before any probe was created.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZELProbe.h"

namespace {
// Every export that takes a handle, called with plausible arguments.
std::vector<std::pair<const char *, std::function<int(ProbeHandle)>>> HandleExports() {
    static float f;
    static int i;
    static char text[32];
    static const ZEL_CorrectionDataStruct row = {100, 1, 1, 1};
    return {
        {"IsOperationComplete", [](ProbeHandle h) { return ZEL_IsOperationComplete(h); }},
        {"ProbeStatus", [](ProbeHandle h) { return ZEL_ProbeStatus(h); }},
        {"InitiateReadField", [](ProbeHandle h) { return ZEL_InitiateReadField(h); }},
        {"ReadFieldSynchronous", [](ProbeHandle h) { return ZEL_ReadFieldSynchronous(h, &f, &f, &f, &f); }},
        {"Field", [](ProbeHandle h) { return ZEL_Field(h, &f, &f, &f, &f); }},
        {"CombinedField", [](ProbeHandle h) { return ZEL_CombinedField(h, &f); }},
        {"InitiateReadBattery", [](ProbeHandle h) { return ZEL_InitiateReadBattery(h); }},
        {"ReadBatterySynchronous", [](ProbeHandle h) { return ZEL_ReadBatterySynchronous(h, &i); }},
        {"Battery", [](ProbeHandle h) { return ZEL_Battery(h, &i); }},
        {"InitiateReadTemperature", [](ProbeHandle h) { return ZEL_InitiateReadTemperature(h); }},
        {"ReadTemperatureSynchronous", [](ProbeHandle h) { return ZEL_ReadTemperatureSynchronous(h, &i); }},
        {"TemperatureC", [](ProbeHandle h) { return ZEL_TemperatureC(h, &i); }},
        {"AnalogConverter", [](ProbeHandle h) { return ZEL_AnalogConverter(h, &i, &i, &i); }},
        {"Gain", [](ProbeHandle h) { return ZEL_Gain(h, &i, &i, &i); }},
        {"CalculateField", [](ProbeHandle h) { return ZEL_CalculateField(h, 1, 0, 1, &f); }},
        {"SupplyVoltage", [](ProbeHandle h) { return ZEL_SupplyVoltage(h, &f); }},
        {"LaserCurrent", [](ProbeHandle h) { return ZEL_LaserCurrent(h, &f); }},
        {"LaserTemperature", [](ProbeHandle h) { return ZEL_LaserTemperature(h, &f); }},
        {"Model", [](ProbeHandle h) { return ZEL_Model(h, text, sizeof text); }},
        {"SerialNumber", [](ProbeHandle h) { return ZEL_SerialNumber(h, text, sizeof text); }},
        {"CalibrationDate", [](ProbeHandle h) { return ZEL_CalibrationDate(h, text, sizeof text); }},
        {"Firmware", [](ProbeHandle h) { return ZEL_Firmware(h, text, sizeof text); }},
        {"ProbeName", [](ProbeHandle h) { return ZEL_ProbeName(h, text, sizeof text); }},
        {"GetUnitsString", [](ProbeHandle h) { return ZEL_GetUnitsString(h, text, sizeof text); }},
        {"GetProbeResponses", [](ProbeHandle h) { return ZEL_GetProbeResponses(h, text, sizeof text); }},
        {"SetRange", [](ProbeHandle h) { return ZEL_SetRange(h, 1); }},
        {"SetUnits", [](ProbeHandle h) { return ZEL_SetUnits(h, 1); }},
        {"QueryRange", [](ProbeHandle h) { return ZEL_QueryRange(h, &i, &i, &i, &i); }},
        {"ZeroProbe", [](ProbeHandle h) { return ZEL_ZeroProbe(h); }},
        {"AxisEnable", [](ProbeHandle h) { return ZEL_AxisEnable(h, 7); }},
        {"AxisEnableStatus", [](ProbeHandle h) { return ZEL_AxisEnableStatus(h, &i); }},
        {"FindPeakedAxis", [](ProbeHandle h) { return ZEL_FindPeakedAxis(h, &i); }},
        {"WriteCoefficientsToProbe", [](ProbeHandle h) { return ZEL_WriteCoefficientsToProbe(h, "x.txt"); }},
        {"AreCoefficientsLoadedCorrectly",
         [](ProbeHandle h) { return ZEL_AreCoefficientsLoadedCorrectly(h, "x.txt"); }},
        {"UseFileCoefficients", [](ProbeHandle h) { return ZEL_UseFileCoefficients(h, "x.txt"); }},
        {"LoadCorrectionFactors", [](ProbeHandle h) { return ZEL_LoadCorrectionFactors(h, &row, 1); }},
        {"CorrectionFrequency", [](ProbeHandle h) { return ZEL_CorrectionFrequency(h, 100); }},
        {"WriteString", [](ProbeHandle h) { return ZEL_WriteString(h, "x"); }},
        {"ReadString", [](ProbeHandle h) { return ZEL_ReadString(h, text, sizeof text); }},
        {"ReadStringSynchronous", [](ProbeHandle h) { return ZEL_ReadStringSynchronous(h, text, sizeof text, 10); }},
        {"LastProbeResponse", [](ProbeHandle h) { return ZEL_LastProbeResponse(h, text, sizeof text); }},
        {"RemoveProbe", [](ProbeHandle h) { return ZEL_RemoveProbe(h); }},
    };
}
}  // namespace

// One test, in order: first the library with no manager, then after a
// creation that failed, when the manager exists.
TEST(FreshLibrary, NoManagerUntilTheFirstCreationThenUnknownHandles) {
    int stranger = 0;
    ProbeHandle h = &stranger;
    for (const auto &e : HandleExports()) EXPECT_EQ(e.second(h), 8) << e.first;
    EXPECT_EQ(ZEL_AxisEnable(h, 8), 8);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName("any"), nullptr);
    char text[64];
    EXPECT_EQ(ZEL_Version(text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "1.3.3");
    EXPECT_EQ(ZEL_GetErrorDescription(9, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "Error# 9  Probe did not respond.  ");

    ProbeHandle created = &stranger;
    EXPECT_EQ(ZEL_CreateProbe("p", &created, "SIMULATED", "No such model"), 2);
    EXPECT_EQ(created, &stranger);

    for (const auto &e : HandleExports()) {
        const int expected = std::string(e.first) == "IsOperationComplete" ? 1
                             : std::string(e.first) == "RemoveProbe"        ? 8
                                                                            : 1;
        EXPECT_EQ(e.second(h), expected) << e.first;
    }
    EXPECT_EQ(ZEL_AxisEnable(h, 8), 11);
    EXPECT_EQ(ZEL_AxisEnable(h, -1), 11);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName("p"), nullptr);
}
