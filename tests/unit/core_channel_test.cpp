#include <gtest/gtest.h>

#include <cstdlib>
#include <typeinfo>

#include "TProbeBaseCommChannel.h"
#include "TProbeGPIBCommChannel.h"
#include "TSimulatedCommChannel.h"
#include "TestEnvironment.h"

TEST(ChannelFactory, ConnectionTextPicksTheKindOfChannel) {
    const struct {
        const char *Text;
        const std::type_info &Type;
        StatusCode Status;
    } cases[] = {
        {"SIMULATED", typeid(TSimulatedCommChannel), 0},
        {"simulated", typeid(TSimulatedCommChannel), 0},
        {"GPIB0::7::INSTR", typeid(TProbeGPIBCommChannel), 0},
        {"", typeid(TProbeBaseCommChannel), 20},
        {"LPT1", typeid(TProbeBaseCommChannel), 20},
    };
    for (const auto &c : cases) {
        StatusCode status = 99;
        auto channel = CreateCommChannel(c.Text, 21, status);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(typeid(*channel), c.Type) << c.Text;
        EXPECT_EQ(status, c.Status) << c.Text;
    }
}

TEST(ChannelFactory, SerialNamesWinWhereverTheyStand) {
    // COM1 is pointed at a path that cannot open, so a serial channel shows
    // itself by raising the open failure.
    SetEnvironment("ZELPROBE_COM1", "/nonexistent/zelprobe-test-port");
    for (const char *text : {"GPIB0::COM", "SIMULATED COM", "MYCOM5", "com1"}) {
        StatusCode status = 0;
        try {
            CreateCommChannel(text, 7, status);
            ADD_FAILURE() << text << " did not make a serial channel";
        } catch (const PSFlags &failure) {
            EXPECT_EQ(failure.Code, 3) << text;
        }
    }
}

TEST(Channels, TrafficlessChannelsAnswerWithoutTalking) {
    TProbeBaseCommChannel base;
    std::string reply = "before";
    EXPECT_EQ(base.Receive(reply, 100), 0);
    EXPECT_EQ(reply, "DummyRead");
    EXPECT_EQ(base.GetLastResponse(), "");
    EXPECT_TRUE(base.Send("x"));

    TSimulatedCommChannel simulated;
    std::string empty;
    EXPECT_EQ(simulated.Receive(empty, 100), 0);
    EXPECT_EQ(empty, "");
    TProbeGPIBCommChannel gpib;
    std::string kept = "kept";
    EXPECT_EQ(gpib.Receive(kept, 100), 0);
    EXPECT_EQ(kept, "kept");
    gpib.SetLineSettings(6);
    EXPECT_EQ(gpib.Close(), 0);
}
