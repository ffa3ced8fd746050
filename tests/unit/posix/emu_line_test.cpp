// An emulated line on a real pseudo-terminal, driven by a raw client.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Line.h"
#include "emu_client.h"

using emutest::PtyClient;
using std::chrono::milliseconds;

TEST(EmuLine, EchoAnswersOnTheSlaveSideAndLogsBothWays) {
    emu::Line line("echo");
    PtyClient client(line.SlavePath(), 9600);
    ASSERT_TRUE(client.IsOpen());
    client.Write("hello\r");
    EXPECT_EQ(client.ReadLine(), "hello\r");
    ASSERT_TRUE(line.WaitForTraffic(2, milliseconds(5000)));
    const auto traffic = line.Traffic();
    EXPECT_EQ(traffic[0].Kind, '<');
    EXPECT_EQ(traffic[0].Baud, 9600u);
    EXPECT_EQ(traffic[0].Text, "hello\r");
    EXPECT_EQ(traffic[1].Kind, '>');
    EXPECT_EQ(line.LastBaud(), 9600u);
}

TEST(EmuLine, RateAppliedToTheSlaveIsReadBackExactly) {
    emu::Line line("echo");
    PtyClient client(line.SlavePath(), 9600);
    for (const uint32_t baud : {2800u, 9600u, 19200u, 115200u}) {
        client.SetRate(baud);
        EXPECT_EQ(line.LineBaud(), baud);
        client.Write("\x01rate\r");
        EXPECT_EQ(client.ReadLine(), "\x01OK rate " + std::to_string(baud) + " last 0 model 9600\r");
    }
}

TEST(EmuLine, CommandsAtAnotherRateGetNoAnswer) {
    emu::Line line("echo");
    PtyClient client(line.SlavePath(), 2800);
    client.Write("ping\r");
    client.Write("\x01status\r");
    // The control answer comes first: an echo would have been sent before it.
    EXPECT_EQ(client.ReadLine().substr(0, 10), "\x01OK status");
    const auto traffic = line.Traffic();
    ASSERT_EQ(traffic.size(), 1u);
    EXPECT_EQ(traffic[0].Kind, '?');
    EXPECT_EQ(traffic[0].Baud, 2800u);
    EXPECT_EQ(line.LastBaud(), 2800u);
}

TEST(EmuLine, PortClosedAndOpenedAgainStillReachesTheProbe) {
    emu::Line line("7124HSE");
    for (int round = 0; round < 3; ++round) {
        PtyClient client(line.SlavePath(), 9600);
        client.Write("B\r");
        EXPECT_EQ(client.ReadLine(), ":B3.950\r") << "round " << round;
    }
}

TEST(EmuLine, SplitAndSlowRepliesArriveWhole) {
    emu::Line line("7124HSE");
    PtyClient client(line.SlavePath(), 9600);
    for (const char *fault : {"fault stall 1 50", "fault drip 1 5", "fault late 1 50"}) {
        EXPECT_EQ(line.Control(fault).substr(0, 2), "OK");
        client.Write("TC\r");
        EXPECT_EQ(client.ReadLine(), ":TC 023\r") << fault;
    }
}

TEST(EmuLine, CommandSentWhileAReplyIsDueIsCountedOnce) {
    emu::Line line("echo");
    PtyClient client(line.SlavePath(), 9600);
    for (const char *command : {"a\r", "b\r"}) {
        client.Write(command);
        EXPECT_EQ(client.ReadLine(), command);
    }
    EXPECT_EQ(line.Control("overlaps"), "OK overlaps 0");
    // The reply to c is due for ten minutes; d and e come in meanwhile.
    ASSERT_EQ(line.Control("fault late 1 600000"), "OK fault late 1");
    client.Write("c\r");
    ASSERT_TRUE(line.WaitForTraffic(6, milliseconds(5000)));
    client.Write("d\r");
    client.Write("e\r");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string answer;
    while ((answer = line.Control("overlaps")) == "OK overlaps 0" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(answer, "OK overlaps 1");
}

TEST(EmuLine, VanishingHangsUpThePortAndComesBackOnAFreshTerminal) {
    const std::string link = testing::TempDir() + "emu_vanish_link_" + std::to_string(getpid());
    emu::Line line("echo", link);
    const std::string first = line.SlavePath();
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(first, target);
    {
        PtyClient client(link, 9600);
        EXPECT_EQ(line.Control("fault vanish"), "OK fault vanish 1");
        client.Write("x\r");
        EXPECT_TRUE(client.WaitForHangup());
    }
    // The terminal's number may come back: only the generation tells.
    EXPECT_EQ(line.Generation(), 1u);
    PtyClient again(link, 9600);
    again.Write("back\r");
    EXPECT_EQ(again.ReadLine(), "back\r");
}

TEST(EmuLine, LinkIsRemovedWithTheLine) {
    const std::string link = testing::TempDir() + "emu_link_" + std::to_string(getpid());
    {
        emu::Line line("echo", link);
        struct stat st {};
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0);
}

TEST(EmuLine, DestroyingTheLineInterruptsAPendingReply) {
    auto line = std::make_unique<emu::Line>("echo");
    PtyClient client(line->SlavePath(), 9600);
    ASSERT_EQ(line->Control("fault late 1 600000"), "OK fault late 1");
    client.Write("x\r");
    ASSERT_TRUE(line->WaitForTraffic(2, milliseconds(5000)));
    line.reset();  // returns without waiting out the ten minutes
    SUCCEED();
}

TEST(EmuLine, UnknownModelIsRefused) { EXPECT_THROW(emu::Line("no such model"), std::invalid_argument); }
