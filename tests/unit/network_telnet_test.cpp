// Network line targets, the Telnet stream and the COM port control client:
// plain code, driven byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/NetTarget.h"
#include "platform/net/Telnet.h"

using namespace Platform::Net;

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out;
}

struct Recorder : TelnetDecoder::Sink {
    std::vector<std::string> Events;
    void Negotiation(uint8_t verb, uint8_t option) override {
        Events.push_back("neg " + std::to_string(verb) + " " + std::to_string(option));
    }
    void Subnegotiation(uint8_t option, const uint8_t *payload, std::size_t length) override {
        std::string e = "sub " + std::to_string(option);
        for (std::size_t i = 0; i < length; ++i) e += " " + std::to_string(payload[i]);
        Events.push_back(e);
    }
};

// A server's answer to one COM port setting: IAC SB 44 code value IAC SE.
std::string Answer(int code, std::initializer_list<int> value) {
    std::string out = Bytes({255, 250, 44, code});
    for (const int v : value) {
        out += static_cast<char>(v);
        if (v == 255) out += static_cast<char>(255);
    }
    return out + Bytes({255, 240});
}

}  // namespace

TEST(NetTarget, ParsesWellFormedTargetsAndRefusesTheRest) {
    const struct {
        const char *Text;
        bool Ok;
        LineKind Kind;
        const char *Host;
        int Port;
    } cases[] = {
        {"rfc2217://127.0.0.1:2217", true, LineKind::Rfc2217, "127.0.0.1", 2217},
        {"socket://lab-server.example:4001", true, LineKind::Raw, "lab-server.example", 4001},
        {"rfc2217://[::1]:1", true, LineKind::Rfc2217, "::1", 1},
        {"socket://host:65535", true, LineKind::Raw, "host", 65535},
        {"socket://host", false, LineKind::Raw, "", 0},
        {"socket://host:", false, LineKind::Raw, "", 0},
        {"socket://host:0", false, LineKind::Raw, "", 0},
        {"socket://host:65536", false, LineKind::Raw, "", 0},
        {"socket://host:123456", false, LineKind::Raw, "", 0},
        {"socket://host:12x", false, LineKind::Raw, "", 0},
        {"socket://:4001", false, LineKind::Raw, "", 0},
        {"socket://host:4001/path", false, LineKind::Raw, "", 0},
        {"socket://ho st:4001", false, LineKind::Raw, "", 0},
        {"rfc2217://[::1:4001", false, LineKind::Raw, "", 0},
        {"rfc2217://[]:4001", false, LineKind::Raw, "", 0},
        {"rfc2217://[host]:4001", false, LineKind::Raw, "", 0},
        {"telnet://host:23", false, LineKind::Raw, "", 0},
        {"RFC2217://host:23", false, LineKind::Raw, "", 0},
        {"/dev/ttyUSB0", false, LineKind::Raw, "", 0},
    };
    for (const auto &c : cases) {
        Target t;
        ASSERT_EQ(ParseTarget(c.Text, t), c.Ok) << c.Text;
        if (!c.Ok) continue;
        EXPECT_EQ(t.Kind, c.Kind) << c.Text;
        EXPECT_EQ(t.Host, c.Host) << c.Text;
        EXPECT_EQ(t.Port, c.Port) << c.Text;
        EXPECT_EQ(TargetText(t), c.Text);
    }
    Target t;
    EXPECT_FALSE(ParseTarget("socket://" + std::string(MaxTargetLength, 'a') + ":1", t));
    EXPECT_FALSE(ParseTarget("socket://" + std::string(254, 'a') + ":1", t));
}

TEST(NetTarget, AnyTextWithASchemeIsANetworkTargetNeverAPath) {
    const struct {
        const char *Text;
        bool Network;
    } cases[] = {
        {"rfc2217://h:1", true}, {"socket://h", true},    {"telnet://h:1", true},     {"x+y-z://", true},
        {"/dev/ttyS0", false},   {"://h:1", false},       {"/tmp/a://b", false},      {"COM3", false},
        {"", false},             {"dir/with space://", false},
    };
    for (const auto &c : cases) EXPECT_EQ(IsNetworkTarget(c.Text), c.Network) << c.Text;
}

TEST(TelnetDecoder, DataPassesAndDoubledIacIsUndoneAcrossFeeds) {
    TelnetDecoder d;
    Recorder r;
    std::string data;
    const std::string stream = Bytes({'A', 255, 255, 'B', 255, 241, 'C', 255, 253, 3, 255, 255});
    // Every split point: a command cut by the end of one read continues in
    // the next.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        d.Reset();
        r.Events.clear();
        data.clear();
        d.Feed(stream.data(), cut, data, r);
        d.Feed(stream.data() + cut, stream.size() - cut, data, r);
        EXPECT_EQ(data, Bytes({'A', 255, 'B', 'C', 255})) << cut;
        EXPECT_EQ(r.Events, std::vector<std::string>{"neg 253 3"}) << cut;
    }
}

TEST(TelnetDecoder, SubnegotiationsAreDeliveredWholeOrDropped) {
    const struct {
        const char *Name;
        std::string Stream;
        std::string Data;
        std::vector<std::string> Events;
    } cases[] = {
        {"payload with doubled IAC", Bytes({255, 250, 44, 101, 0, 0, 255, 255, 255, 240, 'x'}), "x", {"sub 44 101 0 0 255"}},
        {"empty", Bytes({255, 250, 255, 240, 'x'}), "x", {}},
        {"cut by another command", Bytes({255, 250, 44, 1, 255, 251, 0, 'x'}), "x", {"neg 251 0"}},
        {"stray SE", Bytes({255, 240, 'x'}), "x", {}},
        {"overlong", Bytes({255, 250, 44}) + std::string(200, 'a') + Bytes({255, 240, 'x'}), "x", {}},
    };
    for (const auto &c : cases) {
        TelnetDecoder d;
        Recorder r;
        std::string data;
        d.Feed(c.Stream.data(), c.Stream.size(), data, r);
        EXPECT_EQ(data, c.Data) << c.Name;
        EXPECT_EQ(r.Events, c.Events) << c.Name;
    }
}

TEST(TelnetEncoding, IacIsDoubledOnTheWayOut) {
    std::string out;
    const std::string data = Bytes({1, 255, 2, 255, 255});
    AppendEscaped(out, data.data(), data.size());
    EXPECT_EQ(out, Bytes({1, 255, 255, 2, 255, 255, 255, 255}));
    out.clear();
    const uint8_t payload[] = {1, 0, 0, 255, 255};
    AppendSubnegotiation(out, 44, payload, sizeof payload);
    EXPECT_EQ(out, Bytes({255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240}));
}

TEST(Rfc2217Client, OffersOptionsAndSendsTheLineSettingsAsTheOptionEncodesThem) {
    Rfc2217Client c;
    EXPECT_EQ(c.Start(), Bytes({255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44}));
    const struct {
        Platform::LineSettings Line;
        std::string Expected;
    } cases[] = {
        {{2800, 7, 1, 0},
         Answer(1, {0, 0, 0x0A, 0xF0}) + Answer(2, {7}) + Answer(3, {2}) + Answer(4, {1})},
        {{115200, 8, 0, 0},
         Answer(1, {0, 1, 0xC2, 0x00}) + Answer(2, {8}) + Answer(3, {1}) + Answer(4, {1})},
        {{19200, 8, 2, 2}, Answer(1, {0, 0, 0x4B, 0x00}) + Answer(2, {8}) + Answer(3, {3}) + Answer(4, {2})},
        {{255, 5, 4, 1}, Answer(1, {0, 0, 0, 255}) + Answer(2, {5}) + Answer(3, {5}) + Answer(4, {3})},
    };
    for (const auto &k : cases) {
        std::string out;
        ASSERT_TRUE(c.RequestLine(k.Line, out)) << k.Line.Baud;
        EXPECT_EQ(out, k.Expected) << k.Line.Baud;
        EXPECT_EQ(c.LineAnswer(), Rfc2217Client::Answer::Pending);
    }
    std::string out;
    EXPECT_FALSE(c.RequestLine({0, 8, 0, 0}, out));
    EXPECT_FALSE(c.RequestLine({9600, 9, 0, 0}, out));
    EXPECT_FALSE(c.RequestLine({9600, 8, 5, 0}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(c.RequestPurge(), Answer(12, {3}));
}

TEST(Rfc2217Client, SettingsAreCheckedAgainstTheServersAnswers) {
    const Platform::LineSettings line{2800, 7, 1, 0};
    const std::string comPortOn = Bytes({255, 253, 44});
    const struct {
        const char *Name;
        std::string Server;
        Rfc2217Client::Answer ComPort, Line;
    } cases[] = {
        {"all echoed", comPortOn + Answer(101, {0, 0, 0x0A, 0xF0}) + Answer(102, {7}) + Answer(103, {2}) + Answer(104, {1}),
         Rfc2217Client::Answer::Accepted, Rfc2217Client::Answer::Accepted},
        {"notifications and unknown answers between",
         comPortOn + Answer(107, {0x30}) + Answer(106, {1}) + Answer(101, {0, 0, 0x0A, 0xF0}) + Answer(105, {1}) +
             Answer(102, {7}) + Answer(103, {2}) + Answer(112, {3}) + Answer(104, {1}),
         Rfc2217Client::Answer::Accepted, Rfc2217Client::Answer::Accepted},
        {"rate taken as another", comPortOn + Answer(101, {0, 0, 0x25, 0x80}) + Answer(102, {7}) + Answer(103, {2}) + Answer(104, {1}),
         Rfc2217Client::Answer::Accepted, Rfc2217Client::Answer::Refused},
        {"parity refused", comPortOn + Answer(101, {0, 0, 0x0A, 0xF0}) + Answer(102, {7}) + Answer(103, {1}) + Answer(104, {1}),
         Rfc2217Client::Answer::Accepted, Rfc2217Client::Answer::Refused},
        {"one answer missing", comPortOn + Answer(101, {0, 0, 0x0A, 0xF0}) + Answer(102, {7}) + Answer(104, {1}),
         Rfc2217Client::Answer::Accepted, Rfc2217Client::Answer::Pending},
        {"answer of the wrong width", comPortOn + Answer(101, {0x0A, 0xF0}) + Answer(102, {7}) + Answer(103, {2}) + Answer(104, {1}),
         Rfc2217Client::Answer::Accepted, Rfc2217Client::Answer::Pending},
        {"option refused", Bytes({255, 254, 44}), Rfc2217Client::Answer::Refused, Rfc2217Client::Answer::Refused},
        {"nothing yet", "", Rfc2217Client::Answer::Pending, Rfc2217Client::Answer::Pending},
    };
    for (const auto &k : cases) {
        Rfc2217Client c;
        c.Start();
        std::string request, data, reply;
        ASSERT_TRUE(c.RequestLine(line, request));
        c.Receive(k.Server.data(), k.Server.size(), data, reply);
        EXPECT_EQ(c.ComPortAnswer(), k.ComPort) << k.Name;
        EXPECT_EQ(c.LineAnswer(), k.Line) << k.Name;
        EXPECT_TRUE(data.empty()) << k.Name;
        EXPECT_TRUE(reply.empty()) << k.Name;
    }
}

TEST(Rfc2217Client, UnknownOptionsAreRefusedOnceWithoutDisturbingTheData) {
    Rfc2217Client c;
    c.Start();
    const std::string server = Bytes({'O', 255, 253, 24, 'K', 255, 251, 1, 255, 252, 5, 255, 254, 31, 255, 255, '\r',
                                      255, 251, 0, 255, 253, 0, 255, 251, 3});
    std::string data, reply;
    c.Receive(server.data(), server.size(), data, reply);
    EXPECT_EQ(data, Bytes({'O', 'K', 255, '\r'}));
    // DO terminal type and WILL echo are refused; WONT and DONT need nothing.
    EXPECT_EQ(reply, Bytes({255, 252, 24, 255, 254, 1}));
    EXPECT_TRUE(c.BinaryIn());
    EXPECT_TRUE(c.BinaryOut());
}
