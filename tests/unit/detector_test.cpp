#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TProbeDetector.h"
#include "TScriptedChannel.h"

namespace {
// null: the receive times out.
using Script = std::vector<const char *>;
using Texts = std::vector<std::string>;

struct Detector {
    TProbeDetector Probe;
    TScriptedChannel *Line = nullptr;
    TPauseRecorder Pauses;
    Detector(int family, const Script &script) {
        Probe.SetSleeper(&TPauseRecorder::Record, &Pauses);
        auto channel = std::make_unique<TScriptedChannel>();
        Line = channel.get();
        for (const char *reply : script) {
            if (reply)
                Line->Reply(reply);
            else
                Line->Silence();
        }
        Probe.AttachChannel(std::move(channel));
        Probe.CreationFamily = static_cast<uint8_t>(family);
    }
};

Texts Repeat(const std::string &text, int count) {
    return Texts(static_cast<std::size_t>(count), text);
}
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<uint32_t> FiftyMs(int count) {
    return std::vector<uint32_t>(static_cast<std::size_t>(count), 50);
}

// 33 characters: model 0345 (a 5800C), firmware, serial, 04 01 2007.
const char *const Identity5800C = ":I0345FW-1.00   SN123456040120070";
const char *const Identity8310 = ":I8310FW-2.00   SN654321120320100";
const Texts Laser = Repeat("i\r", 3);
const Texts Survey(TSerialProbe::SurveyCommands, TSerialProbe::SurveyCommands + TSerialProbe::SurveyLength);
}  // namespace

TEST(Detector, DecisionSequence) {
    const struct {
        const char *Name;
        int Family;
        Script Replies;
        StatusCode Status;
        uint8_t Detected;
        Texts Sent;
        std::vector<int32_t> LineSettings;
        std::vector<uint32_t> Pauses;
        const char *Log;  // null: not checked
    } cases[] = {
        {"laser echo on the second try", 1, {nullptr, ":i 3.2"}, 0, 9, Repeat("i\r", 2), {}, {}, ""},
        {"laser echo on the third try", 1, {"x", "xx", "?i"}, 0, 9, Laser, {}, {}, ""},
        {"no laser answer: the line switches and D2 finds a 71xx",
         1,
         {nullptr, nullptr, "no", ":D  1.0 V  9  EEE", nullptr, nullptr, nullptr},
         0,
         0,
         Laser + Texts{"D2\r"} + Texts(Survey.begin(), Survey.begin() + 3),
         {0},
         FiftyMs(1),
         nullptr},
        {"S identifies a 5800C",
         1,
         {nullptr, nullptr, nullptr, nullptr, nullptr, ":S0000", Identity5800C},
         0,
         14,
         Laser + Texts{"D2\r", "D2\r", "S\r", "I\r"},
         {0},
         FiftyMs(3),
         nullptr},
        {"S on the second try identifies an 8310",
         1,
         {nullptr, nullptr, nullptr, "junk", nullptr, "?S", ":S", Identity8310},
         0,
         3,
         Laser + Texts{"D2\r", "D2\r", "S\r", "S\r", "I\r"},
         {0},
         FiftyMs(4),
         nullptr},
        {"S then a short identification",
         1,
         {nullptr, nullptr, nullptr, nullptr, nullptr, ":S", ":I0345"},
         5,
         0,
         Laser + Texts{"D2\r", "D2\r", "S\r", "I\r"},
         {0},
         FiftyMs(3),
         nullptr},
        {"S then no identification",
         1,
         {nullptr, nullptr, nullptr, nullptr, nullptr, ":S", nullptr},
         9,
         0,
         Laser + Texts{"D2\r", "D2\r", "S\r", "I\r"},
         {0},
         FiftyMs(3),
         nullptr},
        {"first S unanswered",
         1,
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
         9,
         0,
         Laser + Texts{"D2\r", "D2\r", "S\r"},
         {0},
         FiftyMs(3),
         ""},
        {"second line: twenty Null sends without an echo, then the list",
         2,
         Script(20, "0") + Script{":D  1.0 V  9  EEE", nullptr, nullptr, nullptr},
         0,
         0,
         Repeat("Null", 20) + Texts{"D2\r"} + Texts(Survey.begin(), Survey.begin() + 3),
         {},
         FiftyMs(20),
         nullptr},
        {"second line: Null echoed at once",
         2,
         {"xN", nullptr, nullptr, ":S", Identity8310},
         0,
         3,
         Texts{"Null", "D2\r", "D2\r", "S\r", "I\r"},
         {},
         FiftyMs(2),
         nullptr},
        {"unrecognised replies are logged and skipped",
         2,
         {"xN", "abc", ":X", "#S", "D:"},
         5,
         0,
         Texts{"Null", "D2\r", "D2\r", "S\r", "S\r"},
         {},
         FiftyMs(4),
         "abc:X#SD:"},
        {"a creation family without a first step goes to the list",
         0,
         {":D", nullptr, nullptr, nullptr},
         0,
         0,
         Texts{"D2\r"} + Texts(Survey.begin(), Survey.begin() + 3),
         {},
         {},
         nullptr},
    };
    for (const auto &c : cases) {
        Detector d(c.Family, c.Replies);
        EXPECT_EQ(d.Probe.Initialize(), c.Status) << c.Name;
        EXPECT_EQ(d.Probe.DetectedFamily, c.Detected) << c.Name;
        EXPECT_EQ(d.Line->Sent(), c.Sent) << c.Name;
        EXPECT_EQ(d.Line->LineSettings, c.LineSettings) << c.Name;
        EXPECT_EQ(d.Pauses.Pauses, c.Pauses) << c.Name;
        if (c.Log) {
            EXPECT_EQ(d.Probe.ResponseLog.Get(), c.Log) << c.Name;
        }
        for (const auto &exchange : d.Line->Log) {
            if (exchange.Sent != "I\r") {
                EXPECT_EQ(exchange.TimeoutMs, 200) << c.Name << " " << exchange.Sent;
            }
        }
    }
}

TEST(Detector, EveryReceiveOfTheLaserAndNullStepsWaits200ms) {
    Detector laser(1, {});
    EXPECT_EQ(laser.Probe.TestLaserProbe(), 5);
    EXPECT_EQ(laser.Line->Receives, std::vector<int32_t>(3, 200));
    Detector null(2, {});
    EXPECT_EQ(null.Probe.WaitForNullEcho(), 5);
    EXPECT_EQ(null.Line->Receives, std::vector<int32_t>(20, 200));
}

TEST(Detector, LaserTestLogsOnlyItsLastReply) {
    Detector d(1, {"one", "two", "three"});
    d.Probe.ResponseLog = "old";
    EXPECT_EQ(d.Probe.TestLaserProbe(), 5);
    EXPECT_EQ(d.Probe.ResponseLog.Get(), "three");
    EXPECT_EQ(d.Pauses.Pauses, FiftyMs(1));
}

TEST(Detector, IdentificationFillsTheIdentityTexts) {
    Detector d(1, {nullptr, nullptr, nullptr, nullptr, nullptr, ":S", Identity5800C});
    ASSERT_EQ(d.Probe.Initialize(), 0);
    EXPECT_EQ(d.Probe.Model.Get(), "C345");
    EXPECT_EQ(d.Probe.SerialNumber.Get(), "SN123456");
    EXPECT_EQ(d.Probe.CalibrationDate.Get(), "01-Apr-2007");
    EXPECT_EQ(d.Line->Log.back().TimeoutMs, 50);
}

TEST(Detector, SurveyAfterD2GivesTheModelAndVariant) {
    // Every survey reply ":D" with the tag " A " at the eighth reply: the 7124 LFH.
    Script replies = {":D 1.00 V      EEE"};
    std::vector<std::string> survey(TSerialProbe::SurveyLength, ":D 1.00 V      EEE");
    survey[7] = ":D 1.00 A      EEE";
    for (const std::string &r : survey) replies.push_back(r.c_str());
    Detector d(2, Script{"xN"} + replies);
    EXPECT_EQ(d.Probe.Initialize(), 0);
    EXPECT_EQ(d.Probe.DetectedFamily, 7);
    EXPECT_EQ(d.Probe.ModelVariant, 8);
    EXPECT_EQ(d.Probe.Model.Get(), "QV-7124 LFH");
}

TEST(Detector, WithoutALineNothingIsTried) {
    TProbeDetector detector;
    detector.CreationFamily = 1;
    EXPECT_EQ(detector.Initialize(), 4);
    EXPECT_EQ(detector.TestLaserProbe(), 4);
    EXPECT_EQ(detector.WaitForNullEcho(), 9);
    EXPECT_EQ(detector.DetectedFamily, 0);
}
