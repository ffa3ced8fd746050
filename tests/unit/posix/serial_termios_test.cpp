// The termios the serial device applies: a pseudo-terminal keeps only the
// rate, so the frame and the switches are shown here.
#include <gtest/gtest.h>

#include "platform/posix/Termios2.h"

namespace {

using Platform::BuildLine;
using Platform::BuildTermios;
using Platform::Handshake;
using Platform::LineSettings;

// A terminal as it might be found: cooked, echoing, with software flow
// control and a hang-up on close.
termios2 Cooked() {
    termios2 t{};
    t.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | INLCR | BRKINT;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = B38400 | CS8 | CREAD | HUPCL;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cc[VMIN] = 1;
    return t;
}

TEST(SerialTermios, FrameAndRateAsRequested) {
    const struct {
        LineSettings Line;
        tcflag_t Size;
        tcflag_t Parity;  // of PARENB | PARODD | CMSPAR
        bool TwoStop;
    } cases[] = {
        {{9600, 7, 1, 0}, CS7, PARENB | PARODD, false},
        {{115200, 8, 0, 0}, CS8, 0, false},
        {{2800, 7, 1, 0}, CS7, PARENB | PARODD, false},
        {{19200, 7, 2, 0}, CS7, PARENB, false},
        {{4800, 8, 3, 2}, CS8, PARENB | PARODD | CMSPAR, true},
        {{1200, 8, 4, 0}, CS8, PARENB | CMSPAR, false},
        {{300, 5, 0, 1}, CS5, 0, true},
        {{110, 6, 0, 2}, CS6, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Line.Baud << " baud, " << int(c.Line.DataBits) << " bits, parity "
                                          << int(c.Line.Parity) << ", stop " << int(c.Line.StopBits));
        termios2 t{};
        ASSERT_TRUE(BuildTermios(Cooked(), c.Line, Handshake::None, t));
        EXPECT_EQ(t.c_cflag & CSIZE, c.Size);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.Parity);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.TwoStop);
        EXPECT_EQ(t.c_iflag & INPCK, c.Line.Parity ? tcflag_t(INPCK) : tcflag_t(0));
        // Any rate exactly, for both directions.
        EXPECT_EQ(t.c_cflag & CBAUD, tcflag_t(BOTHER));
        EXPECT_EQ((t.c_cflag >> IBSHIFT) & CBAUD, tcflag_t(BOTHER));
        EXPECT_EQ(t.c_ospeed, c.Line.Baud);
        EXPECT_EQ(t.c_ispeed, c.Line.Baud);
    }
}

TEST(SerialTermios, RawBytesAndNoFlowControlWithoutHandshake) {
    termios2 t{};
    ASSERT_TRUE(BuildTermios(Cooked(), {9600, 7, 1, 0}, Handshake::None, t));
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY | BRKINT | PARMRK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // What the library does not set stays as the port had it.
    EXPECT_NE(t.c_cflag & HUPCL, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
}

TEST(SerialTermios, OnlyHardwareHandshakePacesByCts) {
    const struct {
        Handshake Mode;
        bool Cts;
    } cases[] = {{Handshake::None, false}, {Handshake::Dsr, false}, {Handshake::Hardware, true}};
    for (const auto &c : cases) {
        termios2 start = Cooked();
        start.c_cflag |= c.Cts ? 0 : CRTSCTS;
        termios2 t{};
        ASSERT_TRUE(BuildTermios(start, {9600, 8, 0, 0}, c.Mode, t));
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.Cts) << int(c.Mode);
    }
}

TEST(SerialTermios, SettingsNoLineCarriesAreRefused) {
    const LineSettings refused[] = {
        {9600, 9, 0, 0}, {9600, 4, 0, 0}, {9600, 8, 5, 0}, {9600, 8, 0, 1}, {9600, 7, 1, 3}, {0, 8, 0, 0},
    };
    for (const auto &line : refused) {
        termios2 t = Cooked();
        t.c_ospeed = 1234;
        EXPECT_FALSE(BuildTermios(Cooked(), line, Handshake::None, t));
        EXPECT_FALSE(BuildLine(Cooked(), line, t));
        EXPECT_EQ(t.c_ospeed, 1234u);
    }
}

TEST(SerialTermios, LineChangeKeepsParityCheckingAndFlowControl) {
    termios2 opened{};
    ASSERT_TRUE(BuildTermios(Cooked(), {9600, 7, 1, 0}, Handshake::Hardware, opened));
    termios2 t{};
    ASSERT_TRUE(BuildLine(opened, {115200, 8, 0, 0}, t));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_EQ(t.c_ospeed, 115200u);
    EXPECT_EQ(t.c_iflag, opened.c_iflag);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_lflag, opened.c_lflag);
}

}  // namespace
