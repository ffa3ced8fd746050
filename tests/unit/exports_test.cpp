// The exported functions as a host calls them, on simulated probes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TTestProbes.h"
#include "ZELProbe.h"

namespace {
ProbeHandle Simulated(const char *name = "sim") {
    ProbeHandle h = nullptr;
    EXPECT_EQ(ZEL_CreateProbe(name, &h, "SIMULATED", "Virtual"), 0);
    return h;
}
}  // namespace

TEST(Exports, SimulatedReadingsTravelFromTheWorkerToTheHost) {
    ProbeHandle h = Simulated();
    float x = 0, y = 0, z = 0, c = 0;
    ASSERT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c), 0);
    EXPECT_NEAR(x, 10.628, 0.002);
    EXPECT_NEAR(y, 19.275, 0.002);
    EXPECT_NEAR(c, 23.228, 0.002);
    // Asynchronous reading, polled.
    ASSERT_EQ(ZEL_InitiateReadField(h), 0);
    EXPECT_EQ(ZEL_InitiateReadField(h), 0);  // running: nothing more starts
    ASSERT_TRUE(WaitFor([&] { return ZEL_IsOperationComplete(h) == 1; }));
    EXPECT_EQ(ZEL_Field(h, &x, &y, &z, &c), 0);
    EXPECT_NEAR(x, 11.245, 0.002);
    EXPECT_NEAR(z, 7.821, 0.002);
    ASSERT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c), 0);
    EXPECT_NEAR(x, 11.842, 0.002);  // exactly one reading per start
    int battery = 0, temperature = 0;
    EXPECT_EQ(ZEL_ReadBatterySynchronous(h, &battery), 0);
    EXPECT_EQ(battery, 93);
    EXPECT_EQ(ZEL_InitiateReadTemperature(h), 0);
    ASSERT_TRUE(WaitFor([&] { return ZEL_IsOperationComplete(h) == 1; }));
    EXPECT_EQ(ZEL_TemperatureC(h, &temperature), 0);
    EXPECT_EQ(temperature, 23);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    EXPECT_EQ(ZEL_RemoveProbe(h), 8);
    EXPECT_EQ(ZEL_Battery(h, &battery), 1);
}

TEST(Exports, BusyProbeRefusesGatedCallsAndAnswersStoredReads) {
    ProbeHandle h = Simulated();
    ASSERT_EQ(ZEL_InitiateReadField(h), 0);
    char text[32];
    // The reading takes its 30 ms measuring time; calls made while it is
    // still running must be refused. Only an answer of 0 from the poll proves
    // the probe was busy, so check the gate only then.
    if (ZEL_IsOperationComplete(h) == 0) {
        EXPECT_EQ(ZEL_InitiateReadBattery(h), 7);
    }
    EXPECT_EQ(ZEL_Model(h, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "QV-8310");
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);  // waits for the reading
    EXPECT_EQ(ZEL_IsOperationComplete(h), 1);
}

// A host may poll a probe from one thread while another thread waits in a
// synchronous export on it: the poll closes the worker's handle the moment
// the worker is done, which must not pull the handle from under the wait.
TEST(Exports, PollingFromAnotherThreadDuringSynchronousCalls) {
    ProbeHandle h = Simulated("polled");
    std::atomic<bool> done{false};
    std::atomic<int> oddAnswers{0};
    std::thread poller([&] {
        while (!done.load()) {
            const int idle = ZEL_IsOperationComplete(h);
            if (idle != 0 && idle != 1) ++oddAnswers;
        }
    });
    int failures = 0;
    for (int i = 0; i < 2000; ++i) {
        int battery = -1;
        if (ZEL_ReadBatterySynchronous(h, &battery) != 0 || battery < 0 || battery > 100) ++failures;
    }
    done = true;
    poller.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(oddAnswers.load(), 0);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}

TEST(Exports, IdentityTextsOfTheSimulatedProbe) {
    ProbeHandle h = Simulated("identity");
    const struct {
        const char *What;
        std::function<int(char *, int)> Call;
        const char *Text;
    } cases[] = {
        {"Model", [&](char *b, int n) { return ZEL_Model(h, b, n); }, "QV-8310"},
        {"SerialNumber", [&](char *b, int n) { return ZEL_SerialNumber(h, b, n); }, "12345678"},
        {"Firmware", [&](char *b, int n) { return ZEL_Firmware(h, b, n); }, "070720070A"},
        {"CalibrationDate", [&](char *b, int n) { return ZEL_CalibrationDate(h, b, n); }, "APR-01-2007"},
        {"GetUnitsString", [&](char *b, int n) { return ZEL_GetUnitsString(h, b, n); }, "V/m"},
        {"ProbeName", [&](char *b, int n) { return ZEL_ProbeName(h, b, n); }, "identity"},
        {"GetProbeResponses", [&](char *b, int n) { return ZEL_GetProbeResponses(h, b, n); }, ""},
    };
    for (const auto &c : cases) {
        char buffer[40];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(c.Call(buffer, sizeof buffer), 0) << c.What;
        EXPECT_EQ(std::string(buffer), c.Text) << c.What;
        EXPECT_EQ(buffer[sizeof buffer - 1], 0) << c.What;
    }
    EXPECT_EQ(ZEL_FindProbeHandleGivenName("identity"), h);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName("IDENTITY"), nullptr);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}

// What hosts get wrong: each answers a defined status and writes nothing.
TEST(Exports, BadArgumentsAnswerInvalidParameterAndWriteNothing) {
    ProbeHandle h = Simulated("args");
    float f = -7;
    int i = -7;
    char text[8] = "keep";
    const struct {
        const char *What;
        std::function<int()> Call;
        int Expected;
    } cases[] = {
        {"Field null", [&] { return ZEL_Field(h, nullptr, &f, &f, &f); }, 11},
        {"ReadFieldSynchronous null", [&] { return ZEL_ReadFieldSynchronous(h, &f, &f, &f, nullptr); }, 11},
        {"CombinedField null", [&] { return ZEL_CombinedField(h, nullptr); }, 11},
        {"Battery null", [&] { return ZEL_Battery(h, nullptr); }, 11},
        {"ReadBatterySynchronous null", [&] { return ZEL_ReadBatterySynchronous(h, nullptr); }, 11},
        {"TemperatureC null", [&] { return ZEL_TemperatureC(h, nullptr); }, 11},
        {"AnalogConverter null", [&] { return ZEL_AnalogConverter(h, &i, nullptr, &i); }, 11},
        {"Gain null", [&] { return ZEL_Gain(h, nullptr, &i, &i); }, 11},
        {"CalculateField null", [&] { return ZEL_CalculateField(h, 1, 0, 1, nullptr); }, 11},
        {"SupplyVoltage null", [&] { return ZEL_SupplyVoltage(h, nullptr); }, 11},
        {"Model null buffer", [&] { return ZEL_Model(h, nullptr, 8); }, 11},
        {"Model length 0", [&] { return ZEL_Model(h, text, 0); }, 11},
        {"Model length -1", [&] { return ZEL_Model(h, text, -1); }, 11},
        {"ProbeName length 0", [&] { return ZEL_ProbeName(h, text, 0); }, 11},
        {"ReadString length 0", [&] { return ZEL_ReadString(h, text, 0); }, 11},
        {"LastProbeResponse null", [&] { return ZEL_LastProbeResponse(h, nullptr, 8); }, 11},
        {"QueryRange null", [&] { return ZEL_QueryRange(h, &i, &i, &i, nullptr); }, 11},
        {"AxisEnableStatus null", [&] { return ZEL_AxisEnableStatus(h, nullptr); }, 11},
        {"FindPeakedAxis null", [&] { return ZEL_FindPeakedAxis(h, nullptr); }, 11},
        {"WriteString null", [&] { return ZEL_WriteString(h, nullptr); }, 11},
        {"UseFileCoefficients null", [&] { return ZEL_UseFileCoefficients(h, nullptr); }, 11},
        {"LoadCorrectionFactors null rows", [&] { return ZEL_LoadCorrectionFactors(h, nullptr, 2); }, 11},
        {"LoadCorrectionFactors none", [&] { return ZEL_LoadCorrectionFactors(h, nullptr, 0); }, 33},
        {"AxisEnable 8", [&] { return ZEL_AxisEnable(h, 8); }, 11},
        {"AxisEnable -1", [&] { return ZEL_AxisEnable(h, -1); }, 11},
        {"AxisEnable 7 (not offered)", [&] { return ZEL_AxisEnable(h, 7); }, 28},
        {"SetRange huge", [&] { return ZEL_SetRange(h, 1 << 30); }, 0},
        {"CreateProbe null handle", [&] { return ZEL_CreateProbe("n", nullptr, "SIMULATED", "Virtual"); }, 11},
        {"CreateProbe null label", [&] {
             ProbeHandle out = nullptr;
             return ZEL_CreateProbe("n", &out, "SIMULATED", nullptr);
         }, 11},
        {"CreateProbe null connection", [&] {
             ProbeHandle out = nullptr;
             return ZEL_CreateProbe("n", &out, nullptr, "Virtual");
         }, 11},
        {"CreateProbe over-long connection", [&] {
             ProbeHandle out = nullptr;
             return ZEL_CreateProbe("n", &out, std::string(5000, 'Q').c_str(), "Virtual");
         }, 20},
        {"CreateProbe over-long COM text", [&] {
             ProbeHandle out = nullptr;
             return ZEL_CreateProbe("n", &out, ("COM" + std::string(40, '1')).c_str(), "Virtual");
         }, 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.Call(), c.Expected) << c.What;
        EXPECT_EQ(f, -7) << c.What;
        EXPECT_EQ(i, -7) << c.What;
        EXPECT_STREQ(text, "keep") << c.What;
    }
    // Garbage handles never reach memory.
    int junk[4] = {1, 2, 3, 4};
    for (ProbeHandle bad : {static_cast<ProbeHandle>(junk), reinterpret_cast<ProbeHandle>(0x10),
                            reinterpret_cast<ProbeHandle>(~static_cast<uintptr_t>(0))}) {
        EXPECT_EQ(ZEL_Battery(bad, &i), 1);
        EXPECT_EQ(ZEL_Model(bad, text, sizeof text), 1);
        EXPECT_EQ(ZEL_IsOperationComplete(bad), 1);
        EXPECT_EQ(ZEL_RemoveProbe(bad), 8);
    }
    EXPECT_EQ(i, -7);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}

TEST(Exports, LineReadOnAResourceWithoutTrafficGivesAnEmptyText) {
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("gpib", &h, "GPIB0::7::INSTR", "Virtual"), 0);
    char text[16] = "keep";
    EXPECT_EQ(ZEL_ReadStringSynchronous(h, text, sizeof text, 10), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}
