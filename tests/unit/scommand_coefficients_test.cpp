// The coefficient text: field order, field encoding, the file reader, the
// table loader's bounds, and writing to and comparing with a probe.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "TFamily8310.h"
#include "scommand_fixture.h"

using namespace scommand;

namespace {

struct Index {
    int Term, Segment, Range, Axis;
    bool operator==(const Index &o) const {
        return Term == o.Term && Segment == o.Segment && Range == o.Range && Axis == o.Axis;
    }
};

// A distinct value for every cell of the table.
double Distinct(int t, int s, int r, int a) {
    return t + 10.0 * a + 0.5 * s + 0.0625 * r;
}

class TempFile {
public:
    explicit TempFile(const std::string &content) {
        static int serial = 0;
        Path = std::filesystem::temp_directory_path() /
               ("zel-coefficients-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(++serial) + ".txt");
        std::ofstream file(Path, std::ios::binary);
        file << content;
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(Path, ignored);
    }
    std::string Name() const { return Path.string(); }

private:
    std::filesystem::path Path;
};

std::string Lines(int count, const std::string &line, const char *end = "\n") {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + end;
    return text;
}

void Load(TSerialProbesSCommand &probe, std::string text) {
    probe.UseFileCoefficients(&text[0], static_cast<int>(text.size()));
}

}  // namespace

TEST(SCommandFieldOrder, TermFastestThenAxisThenSegmentThenRange) {
    const struct {
        int Field, Terms;
        Index Where;
    } cases[] = {
        {0, 3, {1, 1, 1, 1}},  {2, 3, {3, 1, 1, 1}},  {3, 3, {1, 1, 1, 2}},  {8, 3, {3, 1, 1, 3}}, {9, 3, {1, 2, 1, 1}},
        {17, 3, {3, 2, 1, 3}}, {18, 3, {1, 1, 2, 1}}, {71, 3, {3, 2, 4, 3}}, {0, 4, {1, 1, 1, 1}}, {4, 4, {1, 1, 1, 2}},
        {12, 4, {1, 2, 1, 1}}, {24, 4, {1, 1, 2, 1}}, {95, 4, {4, 2, 4, 3}},
    };
    for (const auto &c : cases) {
        Index got{};
        ASSERT_TRUE(TSerialProbesSCommand::FieldIndex(c.Field, c.Terms, got.Term, got.Segment, got.Range, got.Axis));
        EXPECT_TRUE(got == c.Where) << "field " << c.Field << " with " << c.Terms << " terms";
    }
    int t, s, r, a;
    EXPECT_FALSE(TSerialProbesSCommand::FieldIndex(0, 0, t, s, r, a));
}

TEST(SCommandFieldOrder, LoadedTextFillsEveryCellOfTheTable) {
    for (const int terms : {3, 4}) {
        TSerialProbesSCommand probe;
        const std::string text = CoefficientText(terms, Distinct, ":M");
        ASSERT_EQ(text.size(), static_cast<std::size_t>(2 + 8 * 24 * terms));
        Load(probe, text);
        for (int t = 1; t <= terms; ++t)
            for (int s = 1; s <= 2; ++s)
                for (int r = 1; r <= 4; ++r)
                    for (int a = 1; a <= 3; ++a)
                        EXPECT_FLOAT_EQ(probe.Coefficient(t, s, r, a), float(Distinct(t, s, r, a)))
                            << terms << " terms " << t << s << r << a;
    }
}

TEST(SCommandEncoding, FileLinesBecomeFieldsAndFieldsDecodeBack) {
    const struct {
        const char *Line;
        const char *Field;
        const char *Decoded;
        float Value;
    } cases[] = {
        {"1.23456", "A1D23456", "01.23456", 1.23456f},
        {"-1.23456", "B1D23456", "-1.23456", -1.23456f},
        {"-0.5", "B0D5", "-0.5", -0.5f},
        {"12", "A12", "012", 12.0f},
        {"", "A", "0", 0.0f},
        {"1234567.8", "A1234567D8", "01234567.8", 1234567.8f},
        {"12345678.5", "A12345678.5", "012345678.5", 12345678.5f},  // point past position 8 stays
        {"1.2.3", "A1D2.3", "01.2.3", 1.2f},
        {"-.5", "BD5", "-.5", -0.5f},
        // Beyond a double: infinity or zero, with the sign.
        {"1E+4000", "A1E+4000", "01E+4000", std::numeric_limits<float>::infinity()},
        {"-1E+4000", "B1E+4000", "-1E+4000", -std::numeric_limits<float>::infinity()},
        {"1E-4000", "A1E-4000", "01E-4000", 0.0f},
        {"-1E-4000", "B1E-4000", "-1E-4000", -0.0f},
    };
    for (const auto &c : cases) {
        const std::string field = TSerialProbesSCommand::LineToField(c.Line);
        EXPECT_EQ(field, c.Field) << c.Line;
        EXPECT_EQ(TSerialProbesSCommand::DecodeField(field), c.Decoded) << c.Line;
        const float value = float(TProbeBase::ParseDecimal(TSerialProbesSCommand::DecodeField(field).c_str()));
        EXPECT_FLOAT_EQ(value, c.Value) << c.Line;
        EXPECT_EQ(std::signbit(value), std::signbit(c.Value)) << c.Line;
    }
}

TEST(SCommandCoefficientFile, LinesBecomeTheTextAndItsLengthIsChecked) {
    const struct {
        const char *Name;
        std::string Content;
        int32_t Length;
        StatusCode Status;
        std::size_t TextLength;
    } cases[] = {
        {"72 lines, LF", Lines(72, "1.23456"), 578, 0, 578},
        {"72 lines, CR LF", Lines(72, "1.23456", "\r\n"), 578, 0, 578},
        {"negative lines", Lines(72, "-1.23456"), 578, 0, 578},
        {"no final line end", Lines(71, "1.23456") + "1.23456", 578, 0, 578},
        {"empty lines after the first are skipped", Lines(36, "1.23456") + "\n\r\n\n" + Lines(36, "1.23456"), 578, 0,
         578},
        {"the same file for a 770-character family", Lines(72, "1.23456"), 770, 25, 578},
        {"one line a character too long", Lines(71, "1.23456") + "01.23456\n", 578, 25, 579},
        {"a short line", Lines(71, "1.23456") + "12\n", 578, 25, 573},
        {"73 lines", Lines(73, "1.23456"), 578, 25, 586},
        {"empty first line still counts", "\n" + Lines(72, "1.23456"), 578, 25, 579},
        {"empty file", "", 578, 25, 3},
        {"96 lines for a 770-character family", Lines(96, "1.23456"), 770, 0, 770},
        {"lines of 9 and 7 characters that add up", Lines(70, "1.23456") + "12.34567\n1.2345\n", 578, 25, 578},
        {"short lines that add up to whole fields", Lines(68, "1.23456") + Lines(16, "1"), 578, 25, 578},
        {"decimal comma", Lines(71, "1.23456") + "0,02100\n", 578, 25, 578},
        {"plus sign", "+0.0210\n" + Lines(71, "1.23456"), 578, 25, 578},
        {"two points", Lines(71, "1.23456") + "1.2.345\n", 578, 25, 578},
        {"exponent", Lines(71, "1.23456") + "1.2E-05\n", 578, 25, 578},
        {"minus inside", Lines(71, "1.23456") + "1.2-345\n", 578, 25, 578},
        {"whole numbers and leading points", Lines(24, "1234567") + Lines(24, ".123456") + Lines(24, "-.123456"), 578,
         0, 578},
    };
    for (const auto &c : cases) {
        TempFile file(c.Content);
        TSerialProbesSCommand probe;
        probe.CoefficientLength = c.Length;
        std::string text = "old";
        EXPECT_EQ(probe.ReadCoefficientFile(file.Name().c_str(), text), c.Status) << c.Name;
        EXPECT_EQ(text.size(), c.TextLength) << c.Name;
        EXPECT_EQ(text.substr(0, 2), ":L") << c.Name;
    }
}

TEST(SCommandCoefficientFile, FieldsKeepTheFileOrderAndAMissingFileIs23) {
    std::string content;
    for (int i = 0; i < 72; ++i) content += Line(i * 0.5 - 10.0) + "\n";
    TempFile file(content);
    TFamily8310 probe;
    std::string text;
    ASSERT_EQ(probe.ReadCoefficientFile(file.Name().c_str(), text), 0);
    for (int i = 0; i < 72; ++i)
        EXPECT_EQ(text.substr(2 + 8 * i, 8), TSerialProbesSCommand::LineToField(Line(i * 0.5 - 10.0))) << i;

    std::string untouched = "keep";
    EXPECT_EQ(probe.ReadCoefficientFile("/nonexistent/zel/coefficients.txt", untouched), 23);
    EXPECT_EQ(probe.ReadCoefficientFile(nullptr, untouched), 23);
    // A folder is no file, also where it opens as a stream and only reading fails.
    EXPECT_EQ(probe.ReadCoefficientFile(std::filesystem::temp_directory_path().string().c_str(), untouched), 23);
    EXPECT_EQ(untouched, "keep");
}

TEST(SCommandTableBounds, AnyLengthStaysInsideTheTextAndTheTable) {
    const std::string good = CoefficientText(3, Distinct);
    const struct {
        const char *Name;
        int Length;
        bool Loads;
    } cases[] = {
        {"exact", 578, true}, {"negative", -5, false},  {"huge", 1 << 30, false},      {"zero", 0, false},
        {"two", 2, false},    {"one field", 10, false}, {"minimum", INT32_MIN, false}, {"maximum", INT32_MAX, false},
    };
    for (const auto &c : cases) {
        TFamily8310 probe;
        // The text ends at its terminator; the guard bytes after it are not the text's.
        std::vector<char> buffer(good.begin(), good.end());
        buffer.push_back(0);
        const std::string guard(64, 'A');
        buffer.insert(buffer.end(), guard.begin(), guard.end());
        EXPECT_EQ(probe.UseFileCoefficients(buffer.data(), c.Length), 0) << c.Name;
        EXPECT_EQ(std::string(buffer.end() - 64, buffer.end()), guard) << c.Name;
        EXPECT_EQ(buffer[0], ':');
        EXPECT_EQ(buffer[1], 'L');
        const bool decoded = c.Length > 2;
        EXPECT_EQ(buffer[2], decoded ? '0' : 'A') << c.Name;
        EXPECT_EQ(probe.Coefficient(3, 2, 4, 3) == float(Distinct(3, 2, 4, 3)), c.Loads) << c.Name;
    }
    TFamily8310 probe;
    EXPECT_EQ(probe.UseFileCoefficients(nullptr, 578), 0);
}

TEST(SCommandTableBounds, ALengthShorterThanTheTextDecodesOnlyThatFar) {
    TFamily8310 probe;
    std::string text = CoefficientText(3, Distinct);
    const std::string before = text;
    // 24 fields: one term per curve, so only the first term of each cell loads.
    probe.UseFileCoefficients(&text[0], 2 + 8 * 24);
    EXPECT_EQ(text.substr(2 + 8 * 24), before.substr(2 + 8 * 24));
    EXPECT_NE(text.substr(2, 8), before.substr(2, 8));
    EXPECT_FLOAT_EQ(probe.Coefficient(1, 1, 1, 1), float(Distinct(1, 1, 1, 1)));
    // Field 1 went to term 1 of axis Y under one term per curve.
    EXPECT_FLOAT_EQ(probe.Coefficient(1, 1, 1, 2), float(Distinct(2, 1, 1, 1)));
    EXPECT_EQ(probe.Coefficient(2, 1, 1, 1), 0.0f);
}

TEST(SCommandProbeCoefficients, MLoadsTheTableAndKeepsTheReply) {
    OnLine<TFamily8310> probe;
    const std::string reply = CoefficientText(3, Distinct, ":M");
    probe.P->ResponseLog = "id|";
    probe.Reply(reply);
    EXPECT_EQ(probe.P->ReadProbeCoefficients(578, 1200), 0);
    EXPECT_EQ(probe.Sent(), std::vector<std::string>{"M\r"});
    EXPECT_EQ(probe.Timeouts(), std::vector<int>{1200});
    EXPECT_EQ(probe.P->LastReply.Get(), reply);  // the encoded text, not the decoded copy
    EXPECT_EQ(probe.P->ResponseLog.Get(), "id|" + reply + "\r\n");
    EXPECT_FLOAT_EQ(probe.P->Coefficient(2, 2, 3, 1), float(Distinct(2, 2, 3, 1)));

    probe.Reply(reply.substr(0, 577));
    EXPECT_EQ(probe.P->ReadProbeCoefficients(578, 1200), 5);
    probe.Silence();
    EXPECT_EQ(probe.P->ReadProbeCoefficients(578, 1200), 9);
    EXPECT_EQ(probe.P->LastReply.Get(), reply);
}

TEST(SCommandWriteCoefficients, OneCharacterPerSendThirtyMillisecondsApart) {
    const struct {
        bool Silent;
        const char *Reply;
        StatusCode Status;
    } cases[] = {
        {false, ":L", 0}, {false, ":LX", 5}, {false, ":M", 5}, {false, "L", 5}, {true, "", 5},
    };
    const std::string text = CoefficientText(3, Distinct);
    for (const auto &c : cases) {
        OnLine<TFamily8310> probe;
        c.Silent ? probe.Silence() : probe.Reply(c.Reply);
        EXPECT_EQ(probe.P->WriteCoefficients(text), c.Status) << c.Reply;
        const auto sent = probe.Sent();
        ASSERT_EQ(sent.size(), text.size());
        std::string joined;
        for (const auto &s : sent) {
            EXPECT_EQ(s.size(), 1u);
            joined += s;
        }
        EXPECT_EQ(joined, text);
        EXPECT_EQ(probe.Pauses.Pauses, std::vector<uint32_t>(text.size(), 30));
        EXPECT_EQ(probe.Line->Receives, std::vector<int32_t>{200});
        EXPECT_EQ(probe.P->ResponseLog.Get(), "");
    }
    TFamily8310 unconnected;
    EXPECT_EQ(unconnected.WriteCoefficients(text), 4);
}

TEST(SCommandCheckCoefficients, ToleranceRule) {
    const struct {
        const char *Name;
        double Probe, File;
        StatusCode Status;
    } cases[] = {
        {"equal", 2.0, 2.0, 0},
        {"0.5 against 0.50001", 0.5, 0.50001, 0},
        {"0.5 against 0.50002", 0.5, 0.50002, 24},
        {"above 65536, one apart", 70000.0, 70001.0, 0},
        {"above 65536, two apart", 70000.0, 70002.0, 24},
        {"2.0 against 2.001", 2.0, 2.001, 24},
        {"negative probe, small", -0.5, -0.50001, 0},
        {"same value, different text", 1.5, 1.5, 0},
    };
    for (const auto &c : cases) {
        ScopedPrompt prompt;
        OnLine<TFamily8310> probe;
        const auto table = [&](double v) {
            return [v](int t, int s, int r, int a) { return t == 2 && s == 1 && r == 1 && a == 1 ? v : 1.0; };
        };
        std::string file = CoefficientText(3, table(c.File));
        std::string fromProbe = CoefficientText(3, table(c.Probe), ":M");
        if (std::string(c.Name) == "same value, different text") fromProbe.replace(10, 8, "A1D5AAAA");
        probe.Reply(fromProbe);
        EXPECT_EQ(probe.P->CheckCoefficients(file), c.Status) << c.Name;
        EXPECT_EQ(probe.Sent(), std::vector<std::string>{"M\r"});
        EXPECT_EQ(probe.Timeouts(), std::vector<int>{1200});
        EXPECT_EQ(Prompts().Captions.size(), c.Status ? 1u : 0u) << c.Name;
    }
}

TEST(SCommandCheckCoefficients, PromptNamesBothValuesAndCancelStops) {
    const auto table = [](double v) { return [v](int t, int, int, int) { return t == 1 ? v : 1.0; }; };
    const std::string file = CoefficientText(3, table(2.001));
    const std::string fromProbe = CoefficientText(3, table(2.0), ":M");
    const struct {
        std::vector<int> Answers;
        std::size_t Prompts;
    } cases[] = {
        {{1}, 24},  // OK goes on through all 24 curves' first terms
        {{0}, 1},   // Cancel stops at the first
        {{1, 1, 0}, 3},
    };
    for (const auto &c : cases) {
        ScopedPrompt prompt(c.Answers);
        OnLine<TFamily8310> probe;
        probe.Reply(fromProbe);
        EXPECT_EQ(probe.P->CheckCoefficients(file), 24);
        ASSERT_EQ(Prompts().Captions.size(), c.Prompts);
        EXPECT_EQ(Prompts().Captions[0], "Coefficients do not match");
        EXPECT_EQ(Prompts().Texts[0], "Coefficient from probe is:\t 02.00000\rCoefficient from file is:\t 02.00100");
    }
}

TEST(SCommandCheckCoefficients, FailedProbeReadIsReportedNotComparedWithAnOldReply) {
    const std::string file = CoefficientText(3, Distinct);
    std::string probeText = file;
    probeText[1] = 'M';
    std::string wrongEcho = probeText;
    wrongEcho[1] = 'X';
    const struct {
        const char *Name;
        const char *Reply;  // null: nothing arrives
        std::size_t Kept;   // characters of the probe's text in LastReply before
        StatusCode Expected;
    } cases[] = {
        {"silent, the creation's reply matches", nullptr, 578, 9},
        {"silent, an old reply of ten fields", nullptr, 2 + 80, 9},
        {"silent, no old reply", nullptr, 0, 9},
        {"one character short", "short", 578, 5},
        {"one character long", "long", 578, 5},
        {"wrong echo", "echo", 578, 5},
    };
    for (const auto &c : cases) {
        ScopedPrompt prompt;
        OnLine<TFamily8310> probe;
        probe.P->LastReply = probeText.substr(0, c.Kept);
        const std::string reply = !c.Reply                          ? std::string()
                                  : std::string(c.Reply) == "short" ? probeText.substr(0, 577)
                                  : std::string(c.Reply) == "long"  ? probeText + "A"
                                                                    : wrongEcho;
        c.Reply ? probe.Reply(reply) : probe.Silence();
        EXPECT_EQ(probe.P->CheckCoefficients(file), c.Expected) << c.Name;
        EXPECT_TRUE(Prompts().Captions.empty()) << c.Name;
        EXPECT_EQ(probe.P->LastReply.Get(), probeText.substr(0, c.Kept)) << c.Name;
    }
}

TEST(SCommandCheckCoefficients, MatchReloadsTheTableAndNoLineIsNine) {
    ScopedPrompt prompt;
    OnLine<TFamily8310> probe;
    const std::string file = CoefficientText(3, Distinct);
    std::string fromProbe = file;
    fromProbe[1] = 'M';
    probe.Reply(fromProbe);
    EXPECT_EQ(probe.P->CheckCoefficients(file), 0);
    EXPECT_FLOAT_EQ(probe.P->Coefficient(3, 2, 4, 3), float(Distinct(3, 2, 4, 3)));
    EXPECT_TRUE(Prompts().Captions.empty());

    TFamily8310 unconnected;
    EXPECT_EQ(unconnected.CheckCoefficients(file), 9);
}
