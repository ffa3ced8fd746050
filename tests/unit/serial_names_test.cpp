// The serial channel's port names and line settings, without a port.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TProbeSerialCommChannel.h"

namespace {

TEST(SerialPortName, ConnectionTextRules) {
    const struct {
        const char *Text;  // upper case, as the factory hands it on
        const char *PortName;
    } cases[] = {
        {"COM3", "\\\\.\\COM3"},
        {"COM12", "\\\\.\\COM12"},
        {"COM", "\\\\.\\COM"},
        {"ASRL3::INSTR", "COM3"},
        {"ASRL12::INSTR", "COM12"},
        {"ASRL4::INSTR", "COM4"},
        {"ASRL3", "COM3"},
        {"ASRL123::INSTR", "COM123"},
        {"ASRL256", "COM256"},
        {"ASRL1A::INSTR", "COM1A"},
        {"ASRL", "COM"},
        {"\\\\.\\COM85", "\\\\.\\COM85"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"MYCOM5", "COM1"},
        {"MYCOM85", "COM1"},
        {" COM85", "COM1"},
        {"\\\\.\\MYCOM85", "COM1"},
        {"GPIB0::ASRL2", "COM1"},
    };
    for (const auto &c : cases) {
        char name[32];
        std::memset(name, 'x', sizeof name);
        ASSERT_TRUE(TProbeSerialCommChannel::BuildPortName(c.Text, name)) << c.Text;
        EXPECT_STREQ(name, c.PortName) << c.Text;
    }
}

TEST(SerialPortName, NameBeyond31CharactersIsRefusedWithinItsBuffer) {
    struct {
        char Name[32];
        char Guard[16];
    } target;
    const std::string fits = "COM" + std::string(24, '7');  // 27 characters: 31 with the prefix
    std::memset(&target, '#', sizeof target);
    ASSERT_TRUE(TProbeSerialCommChannel::BuildPortName(fits.c_str(), target.Name));
    EXPECT_EQ(std::strlen(target.Name), 31u);
    for (const std::string &text : {fits + "7", "COM" + std::string(200, '9')}) {
        std::memset(&target, '#', sizeof target);
        EXPECT_FALSE(TProbeSerialCommChannel::BuildPortName(text.c_str(), target.Name)) << text.size();
        EXPECT_EQ(std::string(target.Guard, sizeof target.Guard), std::string(sizeof target.Guard, '#'));

        StatusCode raised = 0;
        try {
            TProbeSerialCommChannel channel(text.c_str(), 7);
        } catch (const PSFlags &failure) {
            raised = failure.Code;
        }
        EXPECT_EQ(raised, Status::CannotOpenPort);
    }
}

TEST(SerialLineSettings, FamilyCodesAndSwitchCodes) {
    using Line = TProbeSerialCommChannel::Line;
    const Line fast{115200, 8, 0}, slow{9600, 7, 1}, pulse{2800, 7, 1}, hs{19200, 7, 1};
    for (int code = 0; code <= 22; ++code) {
        const Line expected = code == 1 || code == 9 || code == 10 || code == 11 || code == 20 ? fast
                              : code == 18                                                  ? pulse
                                                                                            : slow;
        const Line got = TProbeSerialCommChannel::LineForFamily(code);
        EXPECT_EQ(got.Baud, expected.Baud) << code;
        EXPECT_EQ(got.DataBits, expected.DataBits) << code;
        EXPECT_EQ(got.Parity, expected.Parity) << code;
    }
    const struct {
        int32_t Code;
        Line Expected;
    } switches[] = {{9, fast}, {6, hs}, {0, slow}, {1, slow}, {18, slow}, {-1, slow}};
    for (const auto &s : switches) {
        const Line got = TProbeSerialCommChannel::LineForSettingsCode(s.Code);
        EXPECT_EQ(got.Baud, s.Expected.Baud) << s.Code;
        EXPECT_EQ(got.DataBits, s.Expected.DataBits) << s.Code;
        EXPECT_EQ(got.Parity, s.Expected.Parity) << s.Code;
    }
}

}  // namespace
