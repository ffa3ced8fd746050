// Junk, short and over-long replies fed to every decoder of probe replies:
// each ends with a defined status, stores only what a sound reply would have
// stored, and leaves the probe able to read the next sound reply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TFamily1975.h"
#include "TFamily2400.h"
#include "TFamily5800.h"
#include "TFamily5800C.h"
#include "TFamily5800D.h"
#include "TFamily71xx.h"
#include "TFamily8310.h"
#include "TFamily8310D.h"
#include "TFamilyLaserTest.h"
#include "TFamilySingle.h"
#include "TProbeDetector.h"
#include "TScriptedChannel.h"
#include "TSerialProbe.h"

namespace {

// A reply given as this text stands for a receive that times out.
const std::string NoReply = "\x01<none>";

const std::string Long(4000, 'Z');
const std::string Binary("\xFF\x00\x80\x7F\x1B\r\n\xB2\x01", 9);
// The same without the zero byte, which ends a text for the C-style readers.
const std::string Junk("\xFF\x80\x7F\x1B\r\n\xB2\x01?", 9);

std::string Pad(std::string text, std::size_t size, char fill = ' ') {
    text.resize(size, fill);
    return text;
}

// The 18-character 71xx frame: lead, echo, value, tag, count, flags, axes.
std::string Frame71(const std::string &value = "1.000", const std::string &tag = " V ", char over = ' ',
                    char battery = ' ') {
    return ":D" + Pad(value, 5) + Pad(tag, 3) + "100" + over + battery + "EEE";
}
std::string Frame1975(const std::string &value = "1.000", char over = ' ') {
    return ":D" + Pad(value, 5) + "   100" + over + "      " + " EEE";
}
std::string Hex(int value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}
std::string S12(int x, int gain = 0) { return ":S" + Hex(x, 3) + Hex(x, 3) + Hex(x, 3) + Hex(gain, 2) + "0000 "; }
std::string S16(int x, int gain = 0) { return ":S" + Hex(x, 4) + Hex(x, 4) + Hex(x, 4) + Hex(gain, 2) + "0000 "; }
const std::string Identity = ":I8310FW1.00    SN12345604012007x";
std::string Status36(const std::string &fill) { return ":s" + Pad("", 12, '0') + fill + fill + "000000" + fill + fill; }

// A probe of any family on a scripted line, pauses recorded.
struct Scripted {
    TPauseRecorder Pauses;
    std::unique_ptr<TProbeBase> P;
    TScriptedChannel *Line = nullptr;

    explicit Scripted(std::unique_ptr<TProbeBase> probe) : P(std::move(probe)) {
        auto channel = std::make_unique<TScriptedChannel>();
        Line = channel.get();
        P->AttachChannel(std::move(channel));
        P->SetSleeper(&TPauseRecorder::Record, &Pauses);
    }
    void Feed(const std::vector<std::string> &replies) {
        for (const std::string &r : replies) {
            if (r == NoReply)
                Line->Silence();
            else
                Line->Reply(r);
        }
    }
    template <class T>
    T &As() {
        return *static_cast<T *>(P.get());
    }
};

template <class T>
std::function<std::unique_ptr<TProbeBase>()> Make(int variant = 0) {
    return [variant] {
        auto p = std::make_unique<T>(variant);
        return std::unique_ptr<TProbeBase>(std::move(p));
    };
}
std::function<std::unique_ptr<TProbeBase>()> Make71(uint8_t variant) {
    return [variant] {
        auto p = std::make_unique<TFamily71xx>(variant);
        p->SetupModel();
        return std::unique_ptr<TProbeBase>(std::move(p));
    };
}
std::function<std::unique_ptr<TProbeBase>()> Make1975() {
    return [] {
        auto p = std::make_unique<TFamily1975>(0);
        p->ModelVariant = 2;
        p->SetupModel();
        return std::unique_ptr<TProbeBase>(std::move(p));
    };
}

using Operation = std::function<StatusCode(Scripted &)>;
using Check = std::function<void(Scripted &, const std::string &what)>;

struct Case {
    const char *What;
    std::function<std::unique_ptr<TProbeBase>()> Probe;
    std::vector<std::string> Replies;
    Operation Run;
    StatusCode Expected;
    Check Stored;
};

// Results a sound reading stored before each case; a case that fails its
// checks must leave them.
constexpr float Before = 123.0f;
void Preset(TProbeBase &p) {
    p.FieldX = Before;
    p.FieldY = Before;
    p.FieldZ = Before;
    p.FieldCombined = Before;
    p.Battery = 55;
    p.Temperature = 21;
}
void Untouched(Scripted &s, const std::string &what) {
    EXPECT_EQ(s.P->FieldX.load(), Before) << what;
    EXPECT_EQ(s.P->FieldY.load(), Before) << what;
    EXPECT_EQ(s.P->FieldZ.load(), Before) << what;
    EXPECT_EQ(s.P->FieldCombined.load(), Before) << what;
    EXPECT_EQ(s.P->Battery.load(), 55) << what;
    EXPECT_EQ(s.P->Temperature.load(), 21) << what;
}
Check FieldsAre(float x, float y, float z) {
    return [=](Scripted &s, const std::string &what) {
        EXPECT_EQ(s.P->FieldX.load(), x) << what;
        EXPECT_EQ(s.P->FieldY.load(), y) << what;
        EXPECT_EQ(s.P->FieldZ.load(), z) << what;
    };
}
Check CombinedIs(float c) {
    return [=](Scripted &s, const std::string &what) { EXPECT_EQ(s.P->FieldCombined.load(), c) << what; };
}
Check BatteryIs(int percent) {
    return [=](Scripted &s, const std::string &what) { EXPECT_EQ(s.P->Battery.load(), percent) << what; };
}
Check TemperatureIs(int celsius) {
    return [=](Scripted &s, const std::string &what) { EXPECT_EQ(s.P->Temperature.load(), celsius) << what; };
}
Check UnitsAre(const char *text) {
    return [=](Scripted &s, const std::string &what) { EXPECT_EQ(s.P->UnitsText.Get(), text) << what; };
}
Check Nothing() {
    return [](Scripted &, const std::string &) {};
}

StatusCode ReadField(Scripted &s) { return s.P->ReadField(); }
StatusCode ReadBattery(Scripted &s) { return s.P->ReadBattery(); }
StatusCode ReadTemperature(Scripted &s) { return s.P->ReadTemperature(); }
StatusCode FixedFrame(Scripted &s) {
    s.P->Range = 1;
    return s.As<TFamily71xx>().ReadFieldFrame(1);
}

void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        Scripted s(c.Probe());
        Preset(*s.P);
        s.Feed(c.Replies);
        EXPECT_EQ(c.Run(s), c.Expected) << c.What;
        c.Stored(s, c.What);
    }
}

}  // namespace

TEST(RobustReplies, JunkFramesOf71xxSeriesEndInDefinedStatuses) {
    RunCases({
        {"no reply", Make71(7), {NoReply}, FixedFrame, Status::NoResponse, Untouched},
        {"empty line", Make71(7), {""}, FixedFrame, Status::NoResponse, Untouched},
        {"one short", Make71(7), {Frame71().substr(0, 17)}, FixedFrame, Status::BadResponse, Untouched},
        {"one long", Make71(7), {Frame71() + "E"}, FixedFrame, Status::BadResponse, Untouched},
        {"over-long", Make71(7), {Long}, FixedFrame, Status::BadResponse, Untouched},
        {"wrong echo", Make71(7), {":X" + Frame71().substr(2)}, FixedFrame, Status::BadResponse, Untouched},
        {"binary of the right length", Make71(7), {Pad(Binary, 18, '\xFF')}, FixedFrame, Status::BadResponse,
         Untouched},
        {"value that does not parse reads 0", Make71(7), {Frame71("#$%&!")}, FixedFrame, Status::Ok,
         FieldsAre(0.0f, Before, Before)},
        {"exponent value is taken as written", Make71(7), {Frame71("1e3  ")}, FixedFrame, Status::Ok,
         FieldsAre(1000.0f, Before, Before)},
        {"unknown tag leaves no units text", Make71(7), {Frame71("1.000", "\xB2\x01?")}, FixedFrame, Status::Ok,
         UnitsAre("")},
        {"battery warning flag", Make71(7), {Frame71("1.000", " V ", ' ', 'W')}, FixedFrame,
         Status::BatteryWarning, Nothing()},
        {"silent axis command ends the reading", Make71(7), {NoReply}, ReadField, Status::NoResponse,
         FieldsAre(0.0f, 0.0f, 0.0f)},
        {"a probe stuck over range stops after its steps", Make71(7),
         std::vector<std::string>(64, Frame71("9.999", " V ", 'O')), ReadField, Status::OverRange, Nothing()},
        {"single reading of junk", Make<TFamilySingle>(), {Long}, ReadField, Status::BadResponse,
         FieldsAre(0.0f, 0.0f, 0.0f)},
    });
}

TEST(RobustReplies, JunkLongFramesEndInDefinedStatuses) {
    RunCases({
        {"a short frame on a long-frame probe", Make1975(), {Frame71()}, ReadField, Status::BadResponse, Untouched},
        {"over-long", Make1975(), {Long}, ReadField, Status::BadResponse, Untouched},
        {"wrong echo", Make1975(), {":Q" + Frame1975().substr(2)}, ReadField, Status::BadResponse, Untouched},
        {"sound frame", Make1975(), {Frame1975("3.000")}, ReadField, Status::Ok, CombinedIs(3.0f)},
        {"garbage range reply keeps the reading going", Make1975(),
         {Frame1975("9.999", 'O'), Binary, Frame1975("2.000")}, ReadField, Status::Ok, Nothing()},
    });
}

TEST(RobustReplies, JunkIdentityBatteryAndTemperatureReplies) {
    auto serial = Make<TSerialProbe>();
    auto identity = [](Scripted &s) { return s.As<TSerialProbe>().ReadIdentity(50); };
    auto battery71 = [](Scripted &s) { return s.As<TSerialProbe>().ReadProbeBattery(4.1f, 3.5f); };
    auto temperature = [](Scripted &s) { return s.As<TSerialProbe>().ReadProbeTemperature(250); };
    auto serialIs = [](const char *text) {
        return [=](Scripted &s, const std::string &what) {
            EXPECT_EQ(s.As<TSerialProbe>().SerialNumber.Get(), text) << what;
        };
    };
    RunCases({
        {"identity one short", serial, {Identity.substr(0, 32)}, identity, Status::BadResponse, serialIs("Unknown")},
        {"identity over-long", serial, {Long}, identity, Status::BadResponse, serialIs("Unknown")},
        {"identity silent", serial, {NoReply}, identity, Status::NoResponse, serialIs("Unknown")},
        {"identity of binary with the echo", serial, {":I" + Pad(Binary, 31, '\x80')}, identity, Status::Ok,
         [](Scripted &s, const std::string &what) {
             EXPECT_EQ(s.As<TSerialProbe>().SerialNumber.Length(), 8u) << what;
             EXPECT_EQ(s.As<TSerialProbe>().Firmware.Length(), 10u) << what;
         }},
        {"battery exponent above full", serial, {":B9e30 "}, battery71, Status::Ok, BatteryIs(100)},
        {"battery exponent below empty", serial, {":B-9e30"}, battery71, Status::Ok, BatteryIs(0)},
        {"battery junk reads empty", serial, {":B#####"}, battery71, Status::Ok, BatteryIs(0)},
        {"battery over-long", serial, {Long}, battery71, Status::BadResponse, Untouched},
        {"temperature exponent saturates high", serial, {":TC 9e9"}, temperature, Status::Ok,
         TemperatureIs(INT32_MAX)},
        {"temperature negative", serial, {":TC -99"}, temperature, Status::Ok, TemperatureIs(-99)},
        {"temperature junk reads 0", serial, {":TC \xFF\xFE\xFD"}, temperature, Status::Ok, TemperatureIs(0)},
        {"8310 battery beyond 100 percent", Make<TFamily8310>(), {":BFF "}, ReadBattery, Status::Ok,
         BatteryIs(100)},
        {"8310 temperature junk", Make<TFamily8310>(), {":T\xFF\xFF\xFF\xFF"}, ReadTemperature, Status::Ok,
         TemperatureIs(0)},
        {"8310 temperature short", Make<TFamily8310>(), {":T0"}, ReadTemperature, Status::BadResponse, Untouched},
    });
}

TEST(RobustReplies, SurveyOfJunkRecognisesNoModel) {
    const struct {
        const char *What;
        std::string Reply;
    } cases[] = {{"over-long", Long}, {"binary", Binary}, {"lead only", ":"}, {"range echo", ":R5"}};
    for (const auto &c : cases) {
        TSerialProbe::SurveyReplies replies;
        replies.fill(c.Reply);
        TSerialProbe p;
        p.ClassifyModel(replies);
        EXPECT_EQ(p.Model.Get(), "") << c.What;
        EXPECT_EQ(p.DetectedFamily, 0) << c.What;
        EXPECT_EQ(p.ModelVariant, 0) << c.What;
    }
    // A survey that falls silent part-way stops there.
    Scripted s(Make<TFamily71xx>()());
    s.Feed({":R4", ":R5", Long, NoReply});
    EXPECT_EQ(s.P->Initialize(), Status::NoResponse);
    EXPECT_EQ(s.Line->Sent().size(), 4u);
}

TEST(RobustReplies, JunkSFramesOfBothWidths) {
    auto sound8310 = [] {
        auto p = std::make_unique<TFamily8310>(0);
        for (int seg = 1; seg <= 2; ++seg)
            for (int r = 1; r <= 4; ++r)
                for (int a = 1; a <= 3; ++a) {
                    p->Coefficients[2][seg][r][a] = 1.0f;
                    p->Coefficients[3][seg][r][a] = 1.0f;
                }
        return std::unique_ptr<TProbeBase>(std::move(p));
    };
    auto decode = [](const std::string &frame) {
        return [frame](Scripted &s) { return s.As<TSerialProbesSCommand>().DecodeSFrame(frame); };
    };
    RunCases({
        {"8310: both tries short", sound8310, {S12(5).substr(0, 17), S12(5).substr(0, 17)}, ReadField,
         Status::BadResponse, Untouched},
        {"8310: junk then sound", sound8310, {Binary, S12(5)}, ReadField, Status::Ok, FieldsAre(5, 5, 5)},
        {"8310: a 5800 frame", sound8310, {S16(5), S16(5)}, ReadField, Status::BadResponse, Untouched},
        {"8310: both tries over-long", sound8310, {Long, Long}, ReadField, Status::BadResponse, Untouched},
        {"8310: wrong echo", sound8310, {":Q" + S12(5).substr(2), NoReply}, ReadField, Status::NoResponse,
         Untouched},
        {"8310: digits that are not hex read 0", sound8310, {":SZZZZZZZZZ000000 "}, ReadField, Status::Ok,
         FieldsAre(0, 0, 0)},
        {"8310: gain that names no range", sound8310, {S12(5, 0x77), S12(5, 0x77)}, ReadField,
         Status::InvalidGain, Untouched},
        {"5800: an 8310 frame", Make<TFamily5800>(), {S12(5)}, ReadField, Status::BadResponse, Untouched},
        {"5800: over-long", Make<TFamily5800>(), {Long}, ReadField, Status::BadResponse, Untouched},
        {"5800: reading below its floor is 0", Make<TFamily5800>(), {S16(0x7FFF)}, ReadField, Status::Ok,
         FieldsAre(0, 0, 0)},
        {"laser: binary", Make<TFamilyLaserTest>(), {Binary, Binary, NoReply}, ReadField, Status::BadResponse,
         Untouched},
        {"decoder on an empty frame", Make<TFamily5800>(), {}, decode(""), Status::Ok, FieldsAre(0, 0, 0)},
        {"decoder on a frame cut in a gain", Make<TFamily8310>(), {}, decode(":S1231231230"), Status::Ok,
         FieldsAre(0, 0, 0)},
        {"decoder on an over-long frame", sound8310, {}, decode(S12(7) + Long), Status::Ok, FieldsAre(7, 7, 7)},
    });
}

TEST(RobustReplies, JunkCalibratedAndStatusReplies) {
    auto status = [](Scripted &s) { return s.As<TFamilyLaserTest>().ReadStatus(); };
    auto finiteStatus = [](Scripted &s, const std::string &what) {
        auto &p = s.As<TFamilyLaserTest>();
        EXPECT_TRUE(std::isfinite(p.LaserCurrentValue.load())) << what;
        EXPECT_TRUE(std::isfinite(p.LaserTemperatureValue.load())) << what;
        EXPECT_GE(p.SupplyVolts.load(), 0.0f) << what;
    };
    RunCases({
        {"5800C D1 one long", Make<TFamily5800C>(), {":D12.50"}, ReadField, Status::BadResponse, Untouched},
        {"5800C D1 junk value", Make<TFamily5800C>(), {":D\xFF\xFE\xFD\xFC"}, ReadField, Status::Ok,
         CombinedIs(0.0f)},
        {"5800D D1 unknown tag", Make<TFamily5800D>(), {":D1.000\xB2?!"}, ReadField, Status::Ok, UnitsAre("")},
        {"5800D D1 over-long", Make<TFamily5800D>(), {Long}, ReadField, Status::BadResponse, Untouched},
        {"5800D D1 wrong echo", Make<TFamily5800D>(), {":S1.000 V "}, ReadField, Status::BadResponse, Untouched},
        {"8310D D3 short", Make<TFamily8310D>(), {":D1.0002.0003.00"}, ReadField, Status::BadResponse, Untouched},
        {"8310D D3 junk values read 0", Make<TFamily8310D>(), {":D" + Pad(Binary, 16, '?')}, ReadField,
         Status::Ok, FieldsAre(0, 0, 0)},
        {"laser status one short", Make<TFamilyLaserTest>(), {Status36("0000").substr(0, 35)}, status,
         Status::BadResponse, Nothing()},
        {"laser status all digits at their largest", Make<TFamilyLaserTest>(), {Status36("FFFF")}, status,
         Status::Ok, finiteStatus},
        {"laser status non-hex fields read 0", Make<TFamilyLaserTest>(), {Status36("\xFF\xFF\xFF\xFF")}, status,
         Status::Ok, finiteStatus},
        {"laser battery keeps 100 percent on a bad status", Make<TFamilyLaserTest>(), {Long}, ReadBattery,
         Status::BadResponse, BatteryIs(100)},
    });
}

TEST(RobustReplies, JunkQl2400AndRangeReplies) {
    auto setRange = [](int range) { return [range](Scripted &s) { return s.P->SetRange(range); }; };
    auto rangesAre = [](int x) {
        return [x](Scripted &s, const std::string &what) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(s.As<TFamily71xx>().CurrentRange[i].load(), x) << what << i;
        };
    };
    RunCases({
        {"QL2400 silent", Make<TFamily2400>(), {NoReply}, ReadField, Status::NoResponse, FieldsAre(0, 0, 0)},
        {"QL2400 reply without its marker", Make<TFamily2400>(), {Long}, ReadField, Status::BadResponse,
         FieldsAre(0, 0, 0)},
        {"QL2400 marker and nothing after", Make<TFamily2400>(), {"  :D"}, ReadField, Status::Ok, CombinedIs(0)},
        {"QL2400 short", Make<TFamily2400>(), {":"}, ReadField, Status::BadResponse, CombinedIs(Before)},
        {"QL2400 binary range reply", Make<TFamily2400>(), {Binary}, setRange(3), Status::Ok, Nothing()},
        {"range digit the tables lack keeps the range", Make71(7), {":R9"}, setRange(2), Status::BadResponse,
         rangesAre(1)},
        {"range reply without its marker keeps the range", Make71(7), {Long}, setRange(3), Status::BadResponse,
         rangesAre(1)},
        {"range reply of binary keeps the range", Make71(7), {Binary}, setRange(3), Status::BadResponse,
         rangesAre(1)},
        {"silent range reply", Make71(7), {NoReply}, setRange(3), Status::NoResponse, rangesAre(1)},
        {"range outside the probe's", Make71(7), {}, setRange(5), Status::InvalidParameter, rangesAre(1)},
        {"S-command range of junk", Make<TFamily8310>(), {Long}, setRange(4), Status::Ok, Nothing()},
        {"S-command range outside", Make<TFamily8310>(), {}, setRange(-1), Status::InvalidParameter, Nothing()},
    });
}

TEST(RobustReplies, DetectorOnJunkEndsWithoutAModel) {
    const struct {
        const char *What;
        uint8_t Family;
        std::vector<std::string> Replies;
        StatusCode Expected;
    } cases[] = {
        {"silence on the first line", 1, {}, Status::NoResponse},
        {"junk on the first line", 1, std::vector<std::string>(8, Long), Status::BadResponse},
        {"binary on the second line", 2, std::vector<std::string>(30, Binary), Status::BadResponse},
        {"an S echo with a junk identity", 0, {":S", Long}, Status::BadResponse},
    };
    for (const auto &c : cases) {
        Scripted s(Make<TProbeDetector>()());
        s.P->CreationFamily = c.Family;
        s.Feed(c.Replies);
        EXPECT_EQ(s.P->Initialize(), c.Expected) << c.What;
        EXPECT_EQ(s.P->DetectedFamily, 0) << c.What;
    }
}

namespace {
int Asked = 0;
int ZEL_CALL CountingOk(const char *, const char *) {
    ++Asked;
    return 1;
}
struct ScopedCountingPrompt {
    ScopedCountingPrompt() {
        Asked = 0;
        TSerialProbesSCommand::SetPrompt(&CountingOk);
    }
    ~ScopedCountingPrompt() { TSerialProbesSCommand::SetPrompt(nullptr); }
};
}  // namespace

TEST(RobustCoefficients, TextsOfAnyDeclaredLengthDecodeOnlyWhatIsThere) {
    const std::string ones = ":L" + std::string(8 * 72, 'A');  // 72 fields of "AAAAAAAA": 0
    const struct {
        const char *What;
        std::string Text;
        int Length;
        float First;  // Coefficients[1][1][1][1] afterwards
    } cases[] = {
        {"declared longer than the text", ":LA1D00000", 100000, 1.0f},
        {"declared negative", ":LA1D00000", -5, 7.0f},
        {"declared zero", ":LA1D00000", 0, 7.0f},
        {"exactly one table", ":LA1D00000" + ones.substr(10), static_cast<int>(ones.size()), 1.0f},
        {"a zero byte ends the text", ":LA1D0" + Pad(Binary, 8 * 72, '1'), 2 + 8 * 72, 7.0f},
        {"junk fields read 0", ":L" + Pad(Junk, 8 * 72, '\xFF'), 2 + 8 * 72, 0.0f},
        {"over-long text", ":LA2D00000" + std::string(100000, '9'), 100010, 2.0f},
    };
    for (const auto &c : cases) {
        TFamily8310 p;
        p.Coefficients[1][1][1][1] = 7.0f;
        std::vector<char> buffer(c.Text.begin(), c.Text.end());
        buffer.push_back(0);
        EXPECT_EQ(p.UseFileCoefficients(buffer.data(), c.Length), Status::Ok) << c.What;
        EXPECT_EQ(p.Coefficient(1, 1, 1, 1), c.First) << c.What;
        EXPECT_EQ(p.Coefficient(7, 1, 1, 1), 0.0f) << c.What;
    }
}

TEST(RobustCoefficients, ComparisonWithJunkRepliesAsksOncePerField) {
    std::string ones;
    for (int i = 0; i < 72; ++i) ones += "A1D00000";
    const std::string file = ":L" + ones;
    const struct {
        const char *What;
        std::vector<std::string> Replies;
        StatusCode Expected;
        int Prompts;
    } cases[] = {
        {"silent probe: nothing to compare", {NoReply}, Status::NoResponse, 0},
        {"over-long reply is refused: nothing to compare", {Long}, Status::BadResponse, 0},
        {"sound reply", {":M" + ones}, Status::Ok, 0},
        {"binary of the right length", {":M" + Pad(Binary, 8 * 72, '\x80')}, Status::CoefficientMismatch, 72},
        {"one field garbled", {":M" + ones.substr(0, 80) + "A9D00000" + ones.substr(88)},
         Status::CoefficientMismatch, 1},
    };
    for (const auto &c : cases) {
        ScopedCountingPrompt prompt;
        Scripted s(Make<TFamily8310>()());
        s.Feed(c.Replies);
        EXPECT_EQ(s.P->CheckCoefficients(file), c.Expected) << c.What;
        EXPECT_EQ(Asked, c.Prompts) << c.What;
    }
}

TEST(RobustCoefficients, FilesOfEveryShapeAnswerTheirLengthStatus) {
    const std::string name = ::testing::TempDir() + "zel-robust-coefficients.txt";
    const struct {
        const char *What;
        std::string Content;
        StatusCode Expected;
    } cases[] = {
        {"empty file", "", Status::CoefficientLength},
        {"one over-long line", std::string(100000, '1') + "\n", Status::CoefficientLength},
        {"binary", std::string(Binary) + Binary, Status::CoefficientLength},
        {"72 lines with CR LF and blank lines", [] {
             std::string t;
             for (int i = 0; i < 72; ++i) t += "01.0000\r\n\r\n";
             return t;
         }(), Status::Ok},
        {"73 lines", [] {
             std::string t;
             for (int i = 0; i < 73; ++i) t += "01.0000\n";
             return t;
         }(), Status::CoefficientLength},
    };
    for (const auto &c : cases) {
        std::FILE *f = std::fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.Content.data(), 1, c.Content.size(), f);
        std::fclose(f);
        TFamily8310 p;
        std::string text;
        EXPECT_EQ(p.ReadCoefficientFile(name.c_str(), text), c.Expected) << c.What;
        EXPECT_EQ(text.compare(0, 2, ":L"), 0) << c.What;
    }
    std::remove(name.c_str());
    TFamily8310 p;
    std::string text = "keep";
    EXPECT_EQ(p.ReadCoefficientFile((name + ".absent").c_str(), text), Status::CannotOpenFile);
    EXPECT_EQ(p.ReadCoefficientFile(nullptr, text), Status::CannotOpenFile);
    EXPECT_EQ(text, "keep");
}
