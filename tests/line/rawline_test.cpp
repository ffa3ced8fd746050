// The raw line exports on a bare "ComPort" probe, and a 71xx probe that
// finds its model by the survey, against emulated lines.
#include <gtest/gtest.h>

#include <string>

#include "EmuLine.h"
#include "ZELProbe.h"

namespace {

struct Probe {
    ProbeHandle Handle = nullptr;
    int Status = -1;
    Probe(const std::string &connection, const char *label) {
        Status = ZEL_CreateProbe("raw line", &Handle, connection.c_str(), label);
    }
    ~Probe() {
        if (Status == 0) ZEL_RemoveProbe(Handle);
    }
};

std::string Text(int(ZEL_CALL *get)(ProbeHandle, char *, int), ProbeHandle h) {
    char buffer[256] = {};
    get(h, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

TEST(RawLine, ComPortProbesWriteAndReadLinesAtTheirRate) {
    const struct {
        const char *Label;
        const char *Rate;
        uint32_t Baud;
    } cases[] = {
        {"ComPort 9600,o,7,1", "9600", 9600},
        {"ComPort 115200,n,8,1", "115200", 115200},
    };
    for (const auto &c : cases) {
        EmuLine line("echo");
        ASSERT_TRUE(line.Ok()) << line.Problem();
        ASSERT_EQ(line.Command(std::string("set baud ") + c.Rate), "OK set baud");
        {
            Probe probe(line.Connection(), c.Label);
            ASSERT_EQ(probe.Status, 0) << c.Label;

            ASSERT_EQ(ZEL_WriteString(probe.Handle, "hello\r"), 0);
            char reply[64] = {};
            EXPECT_EQ(ZEL_ReadString(probe.Handle, reply, sizeof reply), 0);
            EXPECT_STREQ(reply, "hello");
            EXPECT_EQ(Text(ZEL_LastProbeResponse, probe.Handle), "hello");

            ASSERT_EQ(ZEL_WriteString(probe.Handle, "R1\r"), 0);
            char synchronous[64] = {};
            EXPECT_EQ(ZEL_ReadStringSynchronous(probe.Handle, synchronous, sizeof synchronous, 2000), 0);
            EXPECT_STREQ(synchronous, "R1");
            EXPECT_EQ(Text(ZEL_LastProbeResponse, probe.Handle), "R1");
        }
        const auto commands = line.Commands(2);
        ASSERT_EQ(commands.size(), 2u) << c.Label;
        EXPECT_EQ(commands[0], "hello\r");
        EXPECT_EQ(commands[1], "R1\r");
        EXPECT_EQ(line.LastBaud(), c.Baud) << c.Label;
    }
}

TEST(RawLine, LineAtAnotherRateAnswersNothing) {
    EmuLine line("echo");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    {
        Probe probe(line.Connection(), "ComPort 115200,n,8,1");
        ASSERT_EQ(probe.Status, 0);
        ZEL_WriteString(probe.Handle, "hello\r");
        char reply[64] = {};
        EXPECT_EQ(ZEL_ReadString(probe.Handle, reply, sizeof reply), 17);
    }
    const auto traffic = line.Traffic(1);
    ASSERT_EQ(traffic.size(), 1u);
    EXPECT_EQ(traffic[0].Kind, '?');
    EXPECT_EQ(traffic[0].Baud, 115200u);
    EXPECT_EQ(traffic[0].Text, "hello\r");
}

TEST(RawLine, NullCommandArrivesAsZeroAndCarriageReturn) {
    EmuLine line("echo");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    {
        Probe probe(line.Connection(), "ComPort 9600,o,7,1");
        ASSERT_EQ(probe.Status, 0);
        // Each command waits for its echo: the next write purges what the
        // line has not yet taken.
        char reply[64] = {};
        ZEL_WriteString(probe.Handle, "Null");
        EXPECT_EQ(ZEL_ReadString(probe.Handle, reply, sizeof reply), 0);
        ZEL_WriteString(probe.Handle, "null\r");
        EXPECT_EQ(ZEL_ReadString(probe.Handle, reply, sizeof reply), 0);
        EXPECT_STREQ(reply, "null");
    }
    const auto commands = line.Commands(2);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], std::string("\0\r", 2));
    EXPECT_EQ(commands[1], "null\r");
}

TEST(RawLine, QV71xxProbeSurveysTheLineAndReportsItsModel) {
    EmuLine line("7124HSE");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    {
        Probe probe(line.Connection(), "QV-71xx");
        ASSERT_EQ(probe.Status, 0);
        EXPECT_EQ(Text(ZEL_Model, probe.Handle), "QV-7124 HSE");
    }
    const auto commands = line.Commands(23);
    ASSERT_GE(commands.size(), 23u);
    EXPECT_EQ(commands[0], "R4\r");
    EXPECT_EQ(commands[22], "R1\r");
    EXPECT_EQ(line.LastBaud(), 9600u);
}

TEST(RawLine, FaultSetInBandThroughTheProbeReachesTheNextCommand) {
    EmuLine line("echo");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    Probe probe(line.Connection(), "ComPort 9600,o,7,1");
    ASSERT_EQ(probe.Status, 0);
    EXPECT_EQ(line.Command("fault short", probe.Handle), "OK fault short 1");
    ZEL_WriteString(probe.Handle, "abcd\r");
    char reply[64] = {};
    EXPECT_EQ(ZEL_ReadString(probe.Handle, reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "abc");
    ZEL_WriteString(probe.Handle, "abcd\r");
    EXPECT_EQ(ZEL_ReadString(probe.Handle, reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "abcd");
}

TEST(RawLine, EveryFormOfThePortsNameOpensThatPort) {
    EmuLine line("echo");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    const std::string port = line.Connection();
    ASSERT_EQ(port.compare(0, 3, "COM"), 0) << port;
    const std::string number = port.substr(3);
    for (const std::string &text :
         {port, "com" + number, "\\\\.\\" + port, "ASRL" + number + "::INSTR", "ASRL" + number}) {
        Probe probe(text, "ComPort 9600,o,7,1");
        ASSERT_EQ(probe.Status, 0) << text;
        ASSERT_EQ(ZEL_WriteString(probe.Handle, "hello\r"), 0) << text;
        char reply[64] = {};
        EXPECT_EQ(ZEL_ReadString(probe.Handle, reply, sizeof reply), 0) << text;
        EXPECT_STREQ(reply, "hello") << text;
    }
}
