// The network line as a serial device, against the emulator's listener on
// loopback: settings checked against the server's answers, purges reaching
// the server, the claim on a target, reads after the server is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "NetLine.h"
#include "platform/SerialDevice.h"
#include "platform/net/NetworkLine.h"

using Platform::LineSettings;
using Platform::SerialDevice;
using Platform::Net::OpenNetworkLine;

namespace {

// Waits (5 s at most) for a condition the server's thread makes true.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > bound) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One line of the echo model, read byte by byte as the driver does.
std::string ReadLine(SerialDevice &device) {
    std::string line;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < bound) {
        bool ready = false;
        if (!device.WaitReadable(50, ready)) break;
        char c = 0;
        bool got = false;
        while (device.ReadByte(c, got) && got) {
            if (c == '\r') return line;
            line += c;
        }
    }
    return line + "<time-out>";
}

}  // namespace

TEST(NetworkDevice, LineSettingsHoldOnlyWhenTheServerAnswersThemBack) {
    const struct {
        bool Refuse;
        LineSettings Line;
        bool Accepted;
        uint32_t ServerRate;
    } cases[] = {
        {false, {2800, 7, 1, 0}, true, 2800},
        {false, {115200, 8, 0, 0}, true, 115200},
        {true, {2800, 7, 1, 0}, false, 9600},
        // A fixed port that has what is asked is no refusal.
        {true, {9600, 8, 0, 0}, true, 9600},
    };
    for (const auto &c : cases) {
        emu::NetLine server("echo", "127.0.0.1", 0, true);
        if (c.Refuse) {
            ASSERT_EQ(server.Control("telnet refuse on"), "OK telnet refuse on");
        }
        std::unique_ptr<SerialDevice> device = OpenNetworkLine(server.Target());
        ASSERT_TRUE(device) << server.Target();
        EXPECT_EQ(device->SetState(c.Line, Platform::Handshake::None), c.Accepted) << c.Line.Baud;
        EXPECT_EQ(device->SetLine(c.Line), c.Accepted) << c.Line.Baud;
        EXPECT_EQ(server.LineBaud(), c.ServerRate) << c.Line.Baud;
    }
}

TEST(NetworkDevice, PurgesReachTheServerAndDiscardWhatArrived) {
    emu::NetLine server("echo", "127.0.0.1", 0, true);
    ASSERT_EQ(server.Control("set baud 115200"), "OK set baud");
    std::unique_ptr<SerialDevice> device = OpenNetworkLine(server.Target());
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->SetState({115200, 8, 0, 0}, Platform::Handshake::None));
    ASSERT_TRUE(device->Write("one\r", 4));
    EXPECT_EQ(ReadLine(*device), "one");
    ASSERT_TRUE(device->Write("two\r", 4));
    uint32_t waiting = 0;
    ASSERT_TRUE(Eventually([&] { return device->BytesWaiting(waiting) && waiting >= 4; }));
    const unsigned before = server.Purges();
    ASSERT_TRUE(device->Purge());
    ASSERT_TRUE(device->BytesWaiting(waiting));
    EXPECT_EQ(waiting, 0u);
    EXPECT_TRUE(Eventually([&] { return server.Purges() == before + 1; }));
    ASSERT_TRUE(device->Write("three\r", 6));
    EXPECT_EQ(ReadLine(*device), "three");
}

TEST(NetworkDevice, ATargetIsHeldUntilClosedAndAGoneServerReadsAsSilence) {
    auto server = std::make_unique<emu::NetLine>("echo", "127.0.0.1", 0, false);
    const std::string target = server->Target();
    std::unique_ptr<SerialDevice> first = OpenNetworkLine(target);
    ASSERT_TRUE(first);
    EXPECT_FALSE(OpenNetworkLine(target));
    EXPECT_TRUE(first->Close());
    EXPECT_FALSE(first->Close());
    first.reset();

    std::unique_ptr<SerialDevice> device = OpenNetworkLine(target);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->Write("x\r", 2));
    EXPECT_EQ(ReadLine(*device), "x");
    server.reset();
    // Gone: reads find nothing and fail nothing, like an unplugged line.
    for (int i = 0; i < 3; ++i) {
        bool ready = true;
        EXPECT_TRUE(device->WaitReadable(20, ready));
        EXPECT_FALSE(ready);
        char c;
        bool got = true;
        EXPECT_TRUE(device->ReadByte(c, got));
        EXPECT_FALSE(got);
    }
    // A write reconnects once; nobody listens any more.
    EXPECT_FALSE(device->Write("y\r", 2));
}

TEST(NetworkDevice, ALineLongerThanWhatIsHeldArrivesWhole) {
    emu::NetLine server("echo", "127.0.0.1", 0, false);
    ASSERT_EQ(server.Control("set baud 115200"), "OK set baud");
    ASSERT_EQ(server.Control("delay 0").substr(0, 2), "OK");
    std::unique_ptr<SerialDevice> device = OpenNetworkLine(server.Target());
    ASSERT_TRUE(device);
    std::string text;
    for (int i = 0; i < 10000; ++i) text += static_cast<char>('a' + i % 26);
    const std::string line = text + "\r";
    ASSERT_TRUE(device->Write(line.data(), line.size()));
    // Nobody reads for a while: the line holds what it may, no more.
    uint32_t waiting = 0;
    ASSERT_TRUE(Eventually([&] { return device->BytesWaiting(waiting) && waiting >= Platform::Net::MaxHeld; }));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(device->BytesWaiting(waiting));
        EXPECT_LT(waiting, Platform::Net::MaxHeld + Platform::ReadAheadSize);
    }
    EXPECT_EQ(ReadLine(*device), text);
}
