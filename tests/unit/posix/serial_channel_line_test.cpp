// The serial channel over a real pseudo-terminal: line settings by
// FamilyCode, replies, time-outs, the "Null" rule and the receive buffer.
#include <gtest/gtest.h>

#include <string>

#include "TProbeSerialCommChannel.h"
#include "TTestProbes.h"
#include "TestEnvironment.h"
#include "serial_pty.h"

namespace {

constexpr unsigned PeerCom = 43;

class SerialChannelLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Peer.IsOpen());
        Channel = std::make_unique<TProbeSerialCommChannel>("COM43", 7);
    }

    bool QueueHolds(uint32_t count) {
        return WaitFor([&] { return Channel->Port->BytesWaiting() == count; });
    }

    TPtyPeer Peer{PeerCom};
    std::unique_ptr<TProbeSerialCommChannel> Channel;
};

TEST_F(SerialChannelLine, ReplyThenEmptyLineAndSendDiscardsTheLf) {
    std::string reply;
    Peer.Send("12.5\r\n");
    EXPECT_EQ(Channel->Receive(reply, 2000), Status::Ok);
    EXPECT_EQ(reply, "12.5");
    EXPECT_EQ(Channel->Receive(reply, 2000), Status::Ok);
    EXPECT_EQ(reply, "");

    Peer.Send("12.5\r\n");
    EXPECT_EQ(Channel->Receive(reply, 2000), Status::Ok);
    ASSERT_TRUE(QueueHolds(1));
    EXPECT_TRUE(Channel->Send("B\r"));
    EXPECT_EQ(Peer.Receive(2), "B\r");
    Peer.Send("30\r");
    EXPECT_EQ(Channel->Receive(reply, 2000), Status::Ok);
    EXPECT_EQ(reply, "30");
    EXPECT_EQ(Channel->GetLastResponse(), "30");
}

TEST_F(SerialChannelLine, SilenceGives17AndKeepsThePreviousReply) {
    std::string reply;
    Peer.Send("OK\r");
    ASSERT_EQ(Channel->Receive(reply, 2000), Status::Ok);
    EXPECT_EQ(Channel->Receive(reply, 150), Status::ReadError);
    EXPECT_EQ(reply, "OK");
    EXPECT_EQ(Channel->GetLastResponse(), "OK");
}

TEST_F(SerialChannelLine, VanishedLineFailsSendAndReceiveWithoutRaising) {
    std::string reply;
    Peer.Send("OK\r");
    ASSERT_EQ(Channel->Receive(reply, 2000), Status::Ok);
    Peer.Hangup();
    EXPECT_FALSE(Channel->Send("B\r"));
    EXPECT_EQ(Channel->Receive(reply, 200), Status::PortError);
    EXPECT_EQ(reply, "OK");
    EXPECT_EQ(Channel->GetLastResponse(), "OK");
}

TEST_F(SerialChannelLine, LongLineIsCutAt1023WithTheRestQueued) {
    std::string line;
    for (int i = 0; i < 1500; ++i) line += static_cast<char>('0' + i % 10);
    Peer.Send(line);
    std::string reply;
    EXPECT_EQ(Channel->Receive(reply, 2000), Status::Ok);
    EXPECT_EQ(reply, line.substr(0, 1023));
    EXPECT_TRUE(QueueHolds(1500 - 1023));
}

TEST_F(SerialChannelLine, OnlyTheExactTextNullIsSentAsZeroCr) {
    const struct {
        const char *Message;
        std::string OnTheLine;
    } cases[] = {
        {"Null", std::string("\x00\x0D", 2)},
        {"null", "null"},
        {"NULL", "NULL"},
        {"Null\r", "Null\r"},
        {"I\r", "I\r"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(Channel->Send(c.Message));
        EXPECT_EQ(Peer.Receive(c.OnTheLine.size()), c.OnTheLine) << c.Message;
        // Nothing added: no terminator, no second byte.
        EXPECT_EQ(Peer.Receive(1, 100), "") << c.Message;
    }
}

TEST(SerialChannelSettings, EachFamilyCodeSetsItsRate) {
    TPtyPeer peer(44);
    ASSERT_TRUE(peer.IsOpen());
    for (int code = 1; code <= 21; ++code) {
        const uint32_t expected = code == 1 || code == 9 || code == 10 || code == 11 || code == 20 ? 115200
                                  : code == 18                                                  ? 2800
                                                                                                : 9600;
        TProbeSerialCommChannel channel("COM44", code);
        EXPECT_EQ(peer.Baud(), expected) << "FamilyCode " << code;
    }
    TProbeSerialCommChannel channel("COM44", 7);
    const struct {
        int32_t Code;
        uint32_t Baud;
    } switches[] = {{6, 19200}, {9, 115200}, {0, 9600}, {6, 19200}, {18, 9600}};
    for (const auto &s : switches) {
        channel.SetLineSettings(s.Code);
        EXPECT_EQ(peer.Baud(), s.Baud) << "SetLineSettings(" << s.Code << ")";
        EXPECT_TRUE(channel.Port->IsOpen);
    }
}

TEST(SerialChannelSettings, ConnectionTextsReachTheirPort) {
    TPtyPeer peer(45);
    ASSERT_TRUE(peer.IsOpen());
    const struct {
        const char *Text;
        int Family;
        const char *PortName;
        uint32_t Baud;
    } cases[] = {
        {"com45", 7, "\\\\.\\COM45", 9600},
        {"ASRL45::INSTR", 9, "COM45", 115200},
        {"COM45", 18, "\\\\.\\COM45", 2800},
    };
    for (const auto &c : cases) {
        StatusCode status = 99;
        auto channel = CreateCommChannel(c.Text, c.Family, status);
        EXPECT_EQ(status, Status::Ok) << c.Text;
        auto *serial = dynamic_cast<TProbeSerialCommChannel *>(channel.get());
        ASSERT_NE(serial, nullptr) << c.Text;
        EXPECT_STREQ(serial->PortName, c.PortName);
        EXPECT_EQ(peer.Baud(), c.Baud) << c.Text;
    }
}

TEST(SerialChannelSettings, MissingPortRaises3AndLeavesNoChannel) {
    SetEnvironment("ZELPROBE_COM46", "/nonexistent/zelprobe-port");
    StatusCode raised = 0;
    try {
        TProbeSerialCommChannel channel("COM46", 7);
    } catch (const PSFlags &failure) {
        raised = failure.Code;
    }
    EXPECT_EQ(raised, Status::CannotOpenPort);
}

}  // namespace
