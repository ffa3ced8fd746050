// The rules of an emulated line without a terminal: framing, rate check,
// pacing, faults and the control language.
#include <gtest/gtest.h>

#include <sstream>

#include "EchoModel.h"
#include "Responder.h"

using emu::CharacterSeconds;
using emu::LineFrame;
using emu::Responder;
using emu::Transmission;

namespace {

// Everything the transmissions would put on the line, in order.
std::string Sent(const std::vector<Transmission> &out) {
    std::string bytes;
    for (const Transmission &t : out)
        for (const emu::Burst &b : t.Bursts) bytes += b.Bytes;
    return bytes;
}

std::vector<Transmission> Feed(Responder &r, const std::string &bytes, uint32_t baud = 9600) {
    std::vector<Transmission> out;
    r.Receive(bytes, baud, out);
    return out;
}

std::string Commands(const Responder &r) {
    std::string joined;
    for (const emu::TrafficEntry &e : r.Traffic())
        if (e.Kind == '<') joined += "[" + e.Text + "]";
    return joined;
}

}  // namespace

TEST(EmuFraming, EchoLineEndsAtCarriageReturnTakingAFollowingLineFeed) {
    const struct {
        std::vector<std::string> Chunks;
        std::string Commands;
    } cases[] = {
        {{"I\r"}, "[I\r]"},
        {{"OK\r\n"}, "[OK\r\n]"},
        {{std::string("\0\r", 2)}, "[" + std::string("\0\r", 2) + "]"},
        {{"R", "1", "\r"}, "[R1\r]"},
        {{"A\rB\r"}, "[A\r][B\r]"},
        {{"no end"}, ""},
    };
    for (const auto &c : cases) {
        Responder r("echo");
        std::string sent;
        for (const std::string &chunk : c.Chunks) sent += Sent(Feed(r, chunk));
        EXPECT_EQ(Commands(r), c.Commands);
        std::string expectedEcho;
        for (const emu::TrafficEntry &e : r.Traffic())
            if (e.Kind == '<') expectedEcho += e.Text;
        EXPECT_EQ(sent, expectedEcho);
    }
}

namespace {
// Frames as the models without terminators do: a ":CH" of three bytes, and
// single characters while a coefficient text is being loaded.
class UnterminatedModel : public emu::Model {
public:
    uint32_t Baud() const override { return 9600; }
    std::size_t CommandLength(const std::string &in) const override {
        if (in[0] != ':') return 1;
        return in.compare(0, 3, ":CH") == 0 ? 3 : 0;
    }
    void Handle(const std::string &command, std::vector<std::string> &replies) override {
        replies.push_back("<" + command + ">\r");
    }
};
}  // namespace

TEST(EmuFraming, CommandLengthOfTheModelDecidesWhereACommandEnds) {
    Responder r(std::make_unique<UnterminatedModel>(), "unterminated");
    std::string sent;
    for (const char *chunk : {"7", "3", ":C", "H", "12"}) sent += Sent(Feed(r, chunk));
    EXPECT_EQ(Commands(r), "[7][3][:CH][1][2]");
    EXPECT_EQ(sent, "<7>\r<3>\r<:CH>\r<1>\r<2>\r");
    emu::EchoModel echo;
    EXPECT_EQ(echo.CommandLength("ab"), 0u);
    EXPECT_EQ(echo.CommandLength("ab\rc"), 3u);
    EXPECT_EQ(echo.CommandLength("ab\r\nc"), 4u);
}

TEST(EmuRate, TrafficAtAnotherRateIsIgnoredButLogged) {
    Responder r("echo");
    EXPECT_TRUE(Feed(r, "I\r", 2800).empty());
    EXPECT_EQ(r.LastBaud(), 2800u);
    ASSERT_EQ(r.Traffic().size(), 1u);
    EXPECT_EQ(r.Traffic()[0].Kind, '?');
    EXPECT_EQ(r.Traffic()[0].Baud, 2800u);
    EXPECT_EQ(r.Traffic()[0].Text, "I\r");
    // Bytes at the wrong rate never join a later command.
    EXPECT_EQ(Sent(Feed(r, "ab", 115200)), "");
    EXPECT_EQ(Sent(Feed(r, "cd\r", 9600)), "cd\r");
    EXPECT_EQ(r.LastBaud(), 9600u);
}

TEST(EmuRate, ControlLinesAreAcceptedAtAnyRate) {
    for (const uint32_t baud : {2800u, 9600u, 19200u, 115200u}) {
        Responder r("echo");
        const std::string sent = Sent(Feed(r, "\x01rate\r", baud));
        EXPECT_EQ(sent, "\x01OK rate " + std::to_string(baud) + " last 0 model 9600\r");
        EXPECT_TRUE(r.Traffic().empty()) << "control lines stay out of the traffic log";
    }
}

TEST(EmuPacing, CharacterTimeCountsStartDataParityAndStopBits) {
    const struct {
        uint32_t Baud;
        LineFrame Frame;
        double Bits;
    } cases[] = {
        {9600, {7, true, 1.0}, 10},   {115200, {8, false, 1.0}, 10}, {2800, {7, true, 1.0}, 10},
        {19200, {8, true, 2.0}, 12},  {9600, {8, false, 1.5}, 10.5}, {300, {5, false, 1.0}, 7},
    };
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(CharacterSeconds(c.Baud, c.Frame), c.Bits / c.Baud);
    EXPECT_EQ(CharacterSeconds(0, LineFrame{}), 0.0);
}

TEST(EmuPacing, RepliesArePacedAtTheRateTheyAreAnsweredAt) {
    const struct {
        const char *Model;
        const char *Setting;
        uint32_t Baud;
        double Seconds;
    } cases[] = {
        {"echo", "set baud 9600", 9600, 10.0 / 9600},
        {"echo", "set baud 115200", 115200, 10.0 / 115200},
        {"echo", "set baud 2800", 2800, 10.0 / 2800},
        {"7124HSE", "status", 9600, 10.0 / 9600},
    };
    for (const auto &c : cases) {
        Responder r(c.Model);
        ASSERT_EQ(r.Control(c.Setting, 0).substr(0, 2), "OK");
        const auto out = Feed(r, "B\r", c.Baud);
        ASSERT_EQ(out.size(), 1u) << c.Model << " " << c.Baud;
        EXPECT_DOUBLE_EQ(out[0].CharSeconds, c.Seconds);
        ASSERT_EQ(out[0].Bursts.size(), 1u);
        EXPECT_EQ(out[0].Bursts[0].Pause, Responder::DefaultDelay);
    }
    Responder r("echo");
    EXPECT_EQ(r.Control("delay 7", 0), "OK delay 7");
    EXPECT_EQ(Feed(r, "x\r")[0].Bursts[0].Pause, std::chrono::milliseconds(7));
}

TEST(EmuFaults, EachFaultChangesTheReplyAsNamed) {
    using std::chrono::milliseconds;
    const struct {
        const char *Fault;
        std::string Sent;
        std::size_t Bursts;
        milliseconds FirstPause, SecondPause, Gap;
        bool Vanish;
    } cases[] = {
        {"fault noreply", "", 0, {}, {}, {}, false},
        {"fault short", ":ABC\r", 1, milliseconds(2), {}, {}, false},
        {"fault long", ":ABCD0\r", 1, milliseconds(2), {}, {}, false},
        {"fault echo", ":#BCD\r", 1, milliseconds(2), {}, {}, false},
        {"fault stall", ":ABCD\r", 2, milliseconds(2), milliseconds(2500), {}, false},
        {"fault stall 1 3000", ":ABCD\r", 2, milliseconds(2), milliseconds(3000), {}, false},
        {"fault late", ":ABCD\r", 1, milliseconds(2500), {}, {}, false},
        {"fault late 1 40", ":ABCD\r", 1, milliseconds(40), {}, {}, false},
        {"fault drip", ":ABCD\r", 1, milliseconds(2), {}, milliseconds(1500), false},
        {"fault vanish", "", 0, {}, {}, {}, true},
    };
    for (const auto &c : cases) {
        Responder r("echo");
        ASSERT_EQ(r.Control("set answer :ABCD\\r", 0), "OK set answer");
        ASSERT_EQ(r.Control(c.Fault, 0).substr(0, 2), "OK") << c.Fault;
        const auto out = Feed(r, "x\r");
        EXPECT_EQ(Sent(out), c.Sent) << c.Fault;
        const bool vanished = !out.empty() && out[0].Vanish;
        EXPECT_EQ(vanished, c.Vanish) << c.Fault;
        if (c.Bursts == 0) continue;
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].Bursts.size(), c.Bursts) << c.Fault;
        EXPECT_EQ(out[0].Bursts[0].Pause, c.FirstPause) << c.Fault;
        EXPECT_EQ(out[0].Bursts[0].Gap, c.Gap) << c.Fault;
        if (c.Bursts == 2) {
            EXPECT_EQ(out[0].Bursts[0].Bytes, ":AB") << c.Fault;
            EXPECT_EQ(out[0].Bursts[1].Pause, c.SecondPause) << c.Fault;
        }
        // The next command is answered as usual again.
        EXPECT_EQ(Sent(Feed(r, "x\r")), ":ABCD\r") << c.Fault;
    }
}

TEST(EmuFaults, GarbageKeepsTheLengthButNoLineEndAndNoEcho) {
    Responder r("7124HSE");
    ASSERT_EQ(r.Control("fault garbage 3", 0), "OK fault garbage 3");
    for (int i = 0; i < 3; ++i) {
        const std::string sent = Sent(Feed(r, "D2\r"));
        ASSERT_EQ(sent.size(), 19u);
        EXPECT_EQ(sent.back(), '\r');
        EXPECT_EQ(sent.substr(0, 18).find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(sent[1], 'D');
    }
    EXPECT_EQ(Sent(Feed(r, "D2\r"))[1], 'D');
}

TEST(EmuFaults, CountsLastForNCommandsOrUntilCleared) {
    Responder r("echo");
    ASSERT_EQ(r.Control("fault noreply 2", 0), "OK fault noreply 2");
    EXPECT_EQ(Sent(Feed(r, "a\rb\rc\r")), "c\r");
    ASSERT_EQ(r.Control("fault noreply always", 0), "OK fault noreply always");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Sent(Feed(r, "a\r")), "");
    EXPECT_EQ(r.Control("fault", 0), "OK fault noreply always");
    EXPECT_EQ(r.Control("fault clear", 0), "OK fault none 0");
    EXPECT_EQ(Sent(Feed(r, "a\r")), "a\r");
    // Ignored traffic at another rate does not use up a fault.
    ASSERT_EQ(r.Control("fault noreply", 0), "OK fault noreply 1");
    Feed(r, "a\r", 2800);
    EXPECT_EQ(Sent(Feed(r, "b\r")), "");
    EXPECT_EQ(Sent(Feed(r, "c\r")), "c\r");
    // A fault in the middle of a sequence: after K commands answered as usual.
    ASSERT_EQ(r.Control("fault after 2 noreply", 0), "OK fault noreply 1 after 2");
    EXPECT_EQ(Sent(Feed(r, "a\r")), "a\r");
    EXPECT_EQ(r.Control("fault", 0), "OK fault noreply 1 after 1");
    EXPECT_EQ(Sent(Feed(r, "b\rc\rd\r")), "b\rd\r");
    EXPECT_EQ(r.Control("fault", 0), "OK fault none 0");
}

TEST(EmuControl, CommandsAnswerOkOrErr) {
    const struct {
        const char *Command;
        const char *Answer;
        const char *Model = "echo";
    } cases[] = {
        {"model 7124HSE", "OK model 7124HSE baud 9600"},
        {"model nothing", "ERR unknown model nothing"},
        {"model", "ERR model takes NAME"},
        {"set field 10 20 30", "OK set field", "7124HSE"},
        {"set field 10 20", "ERR model 7124HSE refuses field", "7124HSE"},
        {"set field 10 20 30", "ERR model echo refuses field"},
        {"set", "ERR set takes KEY ARGS"},
        {"set baud 115200", "OK set baud"},
        {"fault sideways", "ERR unknown fault sideways"},
        {"fault noreply x", "ERR fault count x"},
        {"fault stall 1 y", "ERR fault pause y"},
        {"fault stall 1 2 3", "ERR fault takes KIND [N|always] [MS]"},
        {"fault after x noreply", "ERR fault after takes K KIND [N|always] [MS]"},
        {"fault after 2", "ERR fault after takes K KIND [N|always] [MS]"},
        {"fault after 2 sideways", "ERR unknown fault sideways"},
        {"delay", "ERR delay takes MS"},
        {"delay -3", "ERR delay takes MS"},
        {"traffic x", "ERR traffic takes [FROM]"},
        {"traffic", "OK traffic 0 0"},
        {"clear", "OK clear"},
        {"reset", "OK reset echo"},
        {"rate", "OK rate 4800 last 0 model 9600"},
        {"status", "OK status model echo baud 9600 rate 4800 fault none delay 2 traffic 0"},
        {"overlaps", "OK overlaps 0"},
    };
    for (const auto &c : cases) {
        Responder r(c.Model);
        EXPECT_EQ(r.Control(c.Command, 4800), c.Answer) << c.Command;
    }
    Responder r("echo");
    EXPECT_EQ(r.Control("", 0).substr(0, 4), "ERR ");
    EXPECT_EQ(r.Control("jump", 0).substr(0, 25), "ERR unknown command jump;");
    const std::string models = r.Control("models", 0) + " ";
    EXPECT_EQ(models.rfind("OK models ", 0), 0u);
    for (const char *name : {" echo ", " 7124HSE "}) EXPECT_NE(models.find(name), std::string::npos) << name;
}

TEST(EmuControl, InBandLineIsParsedLikeAnApiCall) {
    Responder inBand("echo"), api("echo");
    const std::string sent = Sent(Feed(inBand, "\x01model 7124HSE\r\x01set battery 4.100\rB\r"));
    api.Control("model 7124HSE", 0);
    api.Control("set battery 4.100", 0);
    EXPECT_EQ(sent, "\x01OK model 7124HSE baud 9600\r\x01OK set battery\r" + Sent(Feed(api, "B\r")));
    EXPECT_EQ(Sent(Feed(api, "B\r")), ":B4.100\r");
}

TEST(EmuControl, ResetRestoresModelFaultsDelayAndEmptiesTheLog) {
    Responder r("7124HSE");
    r.Control("set battery 3.2", 0);
    r.Control("fault noreply always", 0);
    r.Control("delay 50", 0);
    Feed(r, "B\r");
    EXPECT_EQ(r.Control("reset", 0), "OK reset 7124HSE");
    EXPECT_TRUE(r.Traffic().empty());
    const auto out = Feed(r, "B\r");
    EXPECT_EQ(Sent(out), ":B3.950\r");
    EXPECT_EQ(out[0].Bursts[0].Pause, Responder::DefaultDelay);
}

TEST(EmuOverlaps, CommandFramedBehindAnUnsentReplyIsCountedUntilReset) {
    const struct {
        const char *Setup;
        std::vector<std::string> Reads;
        const char *Overlaps;
    } cases[] = {
        // One exchange after another, or a command split over reads.
        {"", {"a\r", "b\r"}, "OK overlaps 0"},
        {"", {"a", "\r"}, "OK overlaps 0"},
        // Two and three commands in one read: each after the first came
        // while a reply was due.
        {"", {"a\rb\r"}, "OK overlaps 1"},
        {"", {"a\rb\rc\r"}, "OK overlaps 2"},
        // An unanswered command leaves nothing due.
        {"fault noreply 1", {"a\rb\r"}, "OK overlaps 0"},
    };
    for (const auto &c : cases) {
        Responder r("echo");
        if (*c.Setup) {
            ASSERT_EQ(r.Control(c.Setup, 0).substr(0, 2), "OK");
        }
        for (const std::string &bytes : c.Reads) Feed(r, bytes);
        EXPECT_EQ(r.Control("overlaps", 0), c.Overlaps) << c.Setup << " " << c.Reads.size();
    }
    // The line adds what came in while a reply was going out.
    Responder r("echo");
    Feed(r, "a\rb\r");
    r.NoteOverlap();
    EXPECT_EQ(r.Control("overlaps", 0), "OK overlaps 2");
    r.Control("reset", 0);
    EXPECT_EQ(r.Control("overlaps", 0), "OK overlaps 0");
}

TEST(EmuControl, DefaultsFollowTheLineIntoEveryModel) {
    Responder r("echo");
    r.SetDefaults({"battery 4.000", "answer nonsense"});
    ASSERT_EQ(r.Control("model 7124HSE", 0).substr(0, 2), "OK");
    EXPECT_EQ(Sent(Feed(r, "B\r")), ":B4.000\r");
    ASSERT_EQ(r.Control("model echo", 0).substr(0, 2), "OK");
    EXPECT_EQ(Sent(Feed(r, "B\r")), "nonsense");
}

TEST(EmuTraffic, BytesSurviveTheTextForm) {
    const std::string bytes[] = {
        "I\r", ":D 1.00 V 123   EDD\r", std::string("\0\r", 2), "a\\b\\r", "\x01\x7F\xB2\n", "",
    };
    for (const std::string &b : bytes) {
        const std::string text = emu::EscapeBytes(b);
        EXPECT_EQ(text.find_first_of(" \r\n"), std::string::npos);
        EXPECT_EQ(emu::UnescapeBytes(text), b);
    }
    EXPECT_EQ(emu::EscapeBytes(":R1\r"), ":R1\\r");
    EXPECT_EQ(emu::EscapeBytes(" V2"), "\\sV2");
    EXPECT_EQ(emu::EscapeBytes("\xB2"), "\\xB2");
    EXPECT_EQ(emu::UnescapeBytes("\\x4"), "\\x4");
    emu::TrafficEntry e;
    ASSERT_TRUE(emu::DecodeEntry("<2800:I\\r", e));
    EXPECT_EQ(e.Kind, '<');
    EXPECT_EQ(e.Baud, 2800u);
    EXPECT_EQ(e.Text, "I\r");
    EXPECT_FALSE(emu::DecodeEntry("x12:a", e));
    EXPECT_FALSE(emu::DecodeEntry("<12a", e));
    EXPECT_FALSE(emu::DecodeEntry("<1x:a", e));
}

TEST(EmuTraffic, LongLogsComeInAnswersTheLibraryCanRead) {
    Responder r("echo");
    for (int i = 0; i < 200; ++i) Feed(r, "command " + std::to_string(i) + "\r");
    std::vector<emu::TrafficEntry> collected;
    std::size_t from = 0;
    for (int round = 0; round < 100; ++round) {
        const std::string answer = r.Control("traffic " + std::to_string(from), 0);
        ASSERT_LE(answer.size(), Responder::AnswerLimit);
        std::istringstream in(answer);
        std::string ok, word;
        std::size_t total = 0, next = 0;
        in >> ok >> word >> total >> next;
        ASSERT_EQ(ok, "OK");
        ASSERT_EQ(total, 400u);
        while (in >> word) {
            emu::TrafficEntry e;
            ASSERT_TRUE(emu::DecodeEntry(word, e)) << word;
            collected.push_back(e);
        }
        from = next;
        if (next == total) break;
    }
    ASSERT_EQ(collected.size(), 400u);
    for (std::size_t i = 0; i < collected.size(); ++i) {
        EXPECT_EQ(collected[i].Text, r.Traffic()[i].Text);
        EXPECT_EQ(collected[i].Kind, i % 2 ? '>' : '<');
    }
}
