#include "detect_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#if ZEL_EMULATOR_IN_PROCESS
#include "EmuModel.h"

namespace {
bool Begins(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// What detection must give on a model, by the label it stands for: 0 and a
// probe of the identified family, or the code and no probe left.
struct Expected {
    int QvAny, QlAny;
};
Expected ExpectedFor(const std::string &label) {
    // The 5800 models identify as 5800D or 5800C, which detection refuses.
    if (Begins(label, "QV-5800")) return {22, 22};
    // The QL2400 listens at 2800 baud only: neither detection line reaches it.
    if (label == "QL2400") return {9, 9};
    // The laser echo comes at 115200 baud only, which "QL-Any" never uses.
    if (Begins(label, "Laser")) return {0, 9};
    // The 7106 reads with Q2 and answers neither D2 nor S.
    if (label == "QV-7106") return {9, 9};
    if (Begins(label, "QV-71xx") || label == "QV-1960" || label == "QV-1975" || Begins(label, "QV-8310")) return {0, 0};
    // A bare line: whatever it answers is not a probe's answer.
    return {-1, -1};
}
}  // namespace

// The model list is known only where the emulator runs in this process.
TEST(DetectLine, EveryEmulatedModelIsIdentifiedOrRefusedCleanly) {
    std::set<std::string> slowLineTried;
    for (const emu::ModelEntry &entry : emu::Models()) {
        const Expected expected = ExpectedFor(entry.Label);
        for (const char *label : {"QV-Any", "QL-Any"}) {
            // A model no label identifies is refused alike on both lines;
            // the second line's twenty null tries make it the slow one.
            if (expected.QvAny != 0 && expected.QlAny != 0 && std::string(label) == "QL-Any") continue;
            // Models of one label answer the second line alike: one of each
            // shows it, and keeps the test's twenty-try cost bounded.
            if (std::string(label) == "QL-Any" && !slowLineTried.insert(entry.Label).second) continue;
            const std::string what = entry.Name + " with " + label;
            EmulatedProbe line(entry.Name);
            const std::string name = "detect " + what;
            ProbeHandle h = nullptr;
            const int s = ZEL_CreateProbe(name.c_str(), &h, line.Port.c_str(), label);
            const int want = std::string(label) == "QV-Any" ? expected.QvAny : expected.QlAny;
            if (want >= 0) {
                char detail[600] = {};
                ZELX_LastErrorDetail(detail, sizeof detail);
                EXPECT_EQ(s, want) << what << ": " << detail;
            } else {
                EXPECT_NE(s, 0) << what;
            }
            if (s != 0) {
                EXPECT_EQ(h, nullptr) << what;
                EXPECT_EQ(ZEL_FindProbeHandleGivenName(name.c_str()), nullptr) << what;
                continue;
            }
            ASSERT_NE(h, nullptr) << what;
            EXPECT_EQ(ZEL_FindProbeHandleGivenName(name.c_str()), h) << what;
            const std::string model = ModelText(h);
            EXPECT_NE(model, "Not Determined") << what;
            EXPECT_FALSE(model.empty()) << what;
            float x = -1, y = -1, z = -1, combined = -1;
            const int read = ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined);
            EXPECT_TRUE(read == 0 || read == 26 || read == 27) << what << " read " << read;
            EXPECT_GT(combined, 0.0f) << what;
            EXPECT_EQ(ZEL_RemoveProbe(h), 0) << what;
        }
    }
}

#endif

TEST(DetectLine, QvAnyFindsA71xxAfterSwitchingTheLine) {
    EmulatedProbe line("7124HSE");
    ASSERT_TRUE(line.Ok()) << line.Line.Problem();
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("detected 7124", &h, line.Port.c_str(), "QV-Any"), 0);
    EXPECT_EQ(ModelText(h), "QV-7124 HSE");
    float x, y, z, combined;
    EXPECT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined), 0);
    EXPECT_NEAR(combined, 3.5355f, 0.05f);
    // The laser tries went out at 115200 baud and were not heard; the
    // probe list and the new probe talk at 9600.
    bool ignoredFast = false, heardSlow = false;
    for (const emu::TrafficEntry &e : line.Traffic(h)) {
        if (e.Kind == '?' && e.Baud == 115200 && e.Text.find("i\r") != std::string::npos) ignoredFast = true;
        if (e.Kind == '<' && e.Baud == 9600 && e.Text == "D2\r") heardSlow = true;
    }
    EXPECT_TRUE(ignoredFast);
    EXPECT_TRUE(heardSlow);
    EXPECT_EQ(line.Line.LastBaud(h), 9600u);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}

TEST(DetectLine, FiveThousandEightHundredVariantsAreRefusedWithNoProbeLeft) {
    for (const char *model : {"5800C", "5800D"}) {
        for (const char *label : {"QV-Any", "QL-Any"}) {
            EmulatedProbe line(model);
            ProbeHandle h = reinterpret_cast<ProbeHandle>(0x10);
            EXPECT_EQ(ZEL_CreateProbe("refused", &h, line.Port.c_str(), label), 22) << model << " " << label;
            EXPECT_EQ(h, reinterpret_cast<ProbeHandle>(0x10));
            EXPECT_EQ(ZEL_FindProbeHandleGivenName("refused"), nullptr);
            // The detector read the identification; nothing else followed it.
            const auto traffic = line.Traffic();
            ASSERT_FALSE(traffic.empty());
            EXPECT_EQ(traffic.back().Kind, '>');
            EXPECT_EQ(traffic.back().Text.substr(0, 2), ":I");
        }
    }
}

TEST(DetectLine, SilentLineGivesTheDetectorsCodeWithNoProbeLeft) {
    for (const char *label : {"QV-Any", "QL-Any"}) {
        EmulatedProbe line("7124HSE");
        ASSERT_EQ(line.Control("fault noreply always").substr(0, 2), "OK");
        ProbeHandle h = nullptr;
        EXPECT_EQ(ZEL_CreateProbe("silent", &h, line.Port.c_str(), label), 9) << label;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(ZEL_FindProbeHandleGivenName("silent"), nullptr);
    }
}

TEST(DetectLine, DetectedProbeWhoseInitialisationFailsIsHandedOver) {
    // Identifies as an 8310 once, then stops answering the identification:
    // the 8310 probe created in the detector's place fails its own.
    EmulatedProbe line("5800CAL");
    ASSERT_EQ(line.Set("code 8310").substr(0, 2), "OK");
    ASSERT_EQ(line.Set("identify 1").substr(0, 2), "OK");
    ProbeHandle h = nullptr;
    EXPECT_EQ(ZEL_CreateProbe("half", &h, line.Port.c_str(), "QL-Any"), 9);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName("half"), h);
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
    EXPECT_EQ(ZEL_FindProbeHandleGivenName("half"), nullptr);
}
