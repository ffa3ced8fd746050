// The port driver over a real pseudo-terminal: framing, time-outs, purges,
// the lock and the open rules, with the test playing the probe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include "TORBSerial.h"
#include "TTestProbes.h"
#include "TestEnvironment.h"
#include "platform/Thread.h"
#include "serial_pty.h"

namespace {

constexpr unsigned PeerCom = 41;

StatusCode RaisedBy(const std::function<void()> &call) {
    try {
        call();
    } catch (const PSFlags &failure) {
        return failure.Code;
    }
    return Status::Ok;
}

// TryEnter from a thread that does not hold the lock.
bool FreeForOtherThreads(TWCCriticalSection &lock) {
    struct Probe {
        TWCCriticalSection *Lock;
        bool Taken = false;
    } probe{&lock};
    Platform::Thread *thread = Platform::StartThread(
        [](void *raw) {
            auto *p = static_cast<Probe *>(raw);
            p->Taken = p->Lock->TryEnter() != 0;
            if (p->Taken) p->Lock->Leave();
        },
        &probe, nullptr);
    if (!thread) return false;
    const bool ended = Platform::WaitThread(thread, 10000);
    Platform::CloseThread(thread);
    return ended && probe.Taken;
}

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Peer.IsOpen()); }
    void TearDown() override {
        try {
            Port.Close();
        } catch (const PSFlags &) {
        }
    }

    void OpenPort(uint32_t defaultTimeoutMs = 2000, uint32_t baud = 9600) {
        Port.Open(Peer.PortName().c_str(), baud, 7, 1, 0, HandshakeNone, defaultTimeoutMs);
        ASSERT_TRUE(Port.IsOpen);
    }

    bool QueueHolds(uint32_t count) {
        return WaitFor([&] { return Port.BytesWaiting() == count; });
    }

    TPtyPeer Peer{PeerCom};
    TORBSerial Port;
    char Buffer[64] = {};
};

TEST_F(SerialLine, CrLfReplyIsALineThenAnEmptyLine) {
    OpenPort();
    Peer.Send("OK\r\n");
    EXPECT_EQ(Port.Read(Buffer, sizeof Buffer, 2000), 3u);
    EXPECT_STREQ(Buffer, "OK");
    EXPECT_EQ(Port.Read(Buffer, sizeof Buffer, 2000), 1u);
    EXPECT_STREQ(Buffer, "");
}

TEST_F(SerialLine, WriteBetweenReadsDiscardsTheLeftOverLf) {
    OpenPort();
    Peer.Send("12.5\r\n");
    EXPECT_EQ(Port.Read(Buffer, sizeof Buffer, 2000), 5u);
    ASSERT_TRUE(QueueHolds(1));
    Port.Write("X\r");
    EXPECT_EQ(Peer.Receive(2), "X\r");
    EXPECT_EQ(Port.BytesWaiting(), 0u);
    Peer.Send("7\r");
    EXPECT_EQ(Port.Read(Buffer, sizeof Buffer, 2000), 2u);
    EXPECT_STREQ(Buffer, "7");
}

TEST_F(SerialLine, SizeOneReturnsAtOnceConsumingAtMostOneByte) {
    OpenPort();
    // Time-out 0 never expires: a read that waited for a byte would hang.
    Buffer[0] = 'x';
    EXPECT_EQ(Port.Read(Buffer, 1, 0), 1u);
    EXPECT_EQ(Buffer[0], 0);

    Peer.Send("AB\r");
    ASSERT_TRUE(QueueHolds(3));
    Buffer[0] = 'x';
    EXPECT_EQ(Port.Read(Buffer, 1, 0), 1u);
    EXPECT_EQ(Buffer[0], 0);
    EXPECT_EQ(Port.BytesWaiting(), 2u);

    Buffer[0] = 'x';
    EXPECT_EQ(Port.Read(Buffer, 0, 0), 0u);
    EXPECT_EQ(Buffer[0], 'x');
}

TEST_F(SerialLine, FullBufferCutsTheLineAndLeavesTheRestQueued) {
    OpenPort();
    Peer.Send("ABCDEFG\r");
    ASSERT_TRUE(QueueHolds(8));
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Port.Read(small, sizeof small, 2000), 4u);
    EXPECT_STREQ(small, "ABC");
    EXPECT_EQ(Port.BytesWaiting(), 5u);
    EXPECT_EQ(Port.Read(Buffer, sizeof Buffer, 2000), 5u);
    EXPECT_STREQ(Buffer, "DEFG");
}

TEST_F(SerialLine, SilenceRaises17DropsThePartialLineAndFreesTheLock) {
    OpenPort();
    Peer.Send("12");
    EXPECT_EQ(RaisedBy([&] { Port.Read(Buffer, sizeof Buffer, 200); }), Status::ReadError);
    EXPECT_EQ(Port.BytesWaiting(), 0u);
    EXPECT_TRUE(FreeForOtherThreads(PortLock()));
    Peer.Send("34\r");
    EXPECT_EQ(Port.Read(Buffer, sizeof Buffer, 2000), 3u);
    EXPECT_STREQ(Buffer, "34");
}

TEST_F(SerialLine, TimeOutRestartsWithEveryByte) {
    OpenPort();
    // One byte every 1500 ms: the line takes longer than the time-out, no
    // gap does.
    std::thread slowProbe([&] {
        for (const char *byte : {"4", "2", "\r"}) {
            Platform::SleepMs(1500);
            Peer.Send(byte);
        }
    });
    uint32_t count = 0;
    const StatusCode raised = RaisedBy([&] { count = Port.Read(Buffer, sizeof Buffer, 2000); });
    slowProbe.join();
    EXPECT_EQ(raised, Status::Ok);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(Buffer, "42");
}

TEST_F(SerialLine, TimeOutMinusOneIsTheDefaultAndZeroNeverExpires) {
    OpenPort(250);
    const uint32_t start = Platform::TickMs();
    EXPECT_EQ(RaisedBy([&] { Port.Read(Buffer, sizeof Buffer, 0xFFFFFFFFu); }), Status::ReadError);
    EXPECT_GE(Platform::TickMs() - start, 250u);

    // Later than the default time-out, so only "no limit" can wait for it.
    std::thread lateProbe([&] {
        Platform::SleepMs(600);
        Peer.Send("5\r");
    });
    uint32_t count = 0;
    const StatusCode raised = RaisedBy([&] { count = Port.Read(Buffer, sizeof Buffer, 0); });
    lateProbe.join();
    EXPECT_EQ(raised, Status::Ok);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(Buffer, "5");
}

TEST_F(SerialLine, SecondOpenChangesNothing) {
    OpenPort(2000, 9600);
    // A real second open would fail: the port is held exclusively.
    EXPECT_EQ(RaisedBy([&] { Port.Open(Peer.PortName().c_str(), 115200, 8, 0, 0, HandshakeNone, 500); }),
              Status::Ok);
    EXPECT_TRUE(Port.IsOpen);
    EXPECT_EQ(Port.DefaultTimeout, 2000u);
    EXPECT_EQ(Peer.Baud(), 9600u);
}

TEST_F(SerialLine, NullCommandIsExactlyZeroThenCr) {
    OpenPort();
    Port.WriteNullCommand();
    EXPECT_EQ(Peer.Receive(2), std::string("\x00\x0D", 2));
    EXPECT_EQ(Peer.Receive(1, 200), "");
}

TEST_F(SerialLine, PortIsHeldExclusivelyUntilClosed) {
    OpenPort();
    TORBSerial second;
    EXPECT_EQ(RaisedBy([&] { second.Open(Peer.PortName().c_str(), 9600, 7, 1, 0, HandshakeNone, 2000); }),
              Status::CannotOpenPort);
    EXPECT_FALSE(second.IsOpen);
    Port.Close();
    EXPECT_FALSE(Port.IsOpen);
    EXPECT_EQ(RaisedBy([&] { second.Open(Peer.PortName().c_str(), 9600, 7, 1, 0, HandshakeNone, 2000); }),
              Status::Ok);
    EXPECT_TRUE(second.IsOpen);
    second.Close();
}

TEST_F(SerialLine, RefusedFrameKeepsThePortUsable) {
    // Eight data bits with one and a half stop bits: no UART sends that.
    Port.Open(Peer.PortName().c_str(), 9600, 8, 0, 1, HandshakeNone, 2000);
    EXPECT_FALSE(Port.IsOpen);
    Port.Write("W\r");
    EXPECT_EQ(Peer.Receive(2), "W\r");
    EXPECT_FALSE(Port.Configure(9600, 9, 0, 0));
    EXPECT_TRUE(Port.Configure(19200, 7, 1, 0));
    EXPECT_EQ(Peer.Baud(), 19200u);
}

TEST_F(SerialLine, VanishedPeerRaisesAndLeavesTheLockFree) {
    OpenPort();
    Peer.Hangup();
    // A hung-up terminal refuses every request: the purge before the write
    // and the queue count of the read are the first to meet it.
    EXPECT_EQ(RaisedBy([&] { Port.Write("X\r"); }), Status::PurgeError);
    EXPECT_EQ(RaisedBy([&] { Port.Read(Buffer, sizeof Buffer, 200); }), Status::PortError);
    EXPECT_TRUE(FreeForOtherThreads(PortLock()));
    EXPECT_EQ(RaisedBy([&] { Port.Close(); }), Status::Ok);
}

TEST(SerialOpen, PortThatCannotBeOpenedRaises3) {
    char file[] = "/tmp/zelprobe-not-a-port-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    const struct {
        const char *Path;  // what COM42 stands for; null: no setting
        const char *Port;
    } cases[] = {
        {"/nonexistent/zelprobe-port", "\\\\.\\COM42"},
        {file, "\\\\.\\COM42"},  // a file, not a terminal
        {"/tmp", "COM42"},
        {nullptr, "\\\\.\\COM"},
        {nullptr, "\\\\.\\COMX"},
        {nullptr, "LPT1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Port) + " -> " + (c.Path ? c.Path : "(none)"));
        SetEnvironment("ZELPROBE_COM42", c.Path ? c.Path : "");
        TORBSerial port;
        EXPECT_EQ(RaisedBy([&] { port.Open(c.Port, 9600, 7, 1, 0, HandshakeNone, 2000); }),
                  Status::CannotOpenPort);
        EXPECT_FALSE(port.IsOpen);
    }
    close(fd);
    std::remove(file);
}

TEST(SerialOpen, ComNumbersMapToSerialDevicesUnlessSetOtherwise) {
    for (const char *setting : {"ZELPROBE_COM1", "ZELPROBE_COM3", "ZELPROBE_COM12"}) SetEnvironment(setting, "");
    SetEnvironment("ZELPROBE_COM77", "/dev/zelprobe-test-77");
    SetEnvironment("ZELPROBE_COM78", "");
    const struct {
        const char *Port;
        const char *Path;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"\\\\.\\COM3", "/dev/ttyS2"},
        {"\\\\.\\COM12", "/dev/ttyS11"},
        {"COM77", "/dev/zelprobe-test-77"},
        {"\\\\.\\COM77", "/dev/zelprobe-test-77"},
        {"COM78", "/dev/ttyS77"},  // an empty setting is no setting
        {"COM", ""},
        {"COM0", ""},
        {"COM3X", ""},
        {"\\\\.\\", ""},
        {"ASRL3", ""},
        {"/dev/ttyS0", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Platform::DevicePathForPort(c.Port), c.Path) << c.Port;
    }
}

}  // namespace
