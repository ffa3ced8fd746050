#include <gtest/gtest.h>

#include <string>

#include "detect_line.h"

#ifndef ZEL_EMULATOR_IN_PROCESS
namespace {
// Under Wine a pseudo-terminal cannot take 2800 baud: Wine gives it another
// rate (38400), and the emulated probe ignores what arrives at it. A first
// creation shows that rate in the ignored traffic; the model is then made to
// listen at it, so that everything but the rate itself is tested under Wine
// too. The 2800 baud on the line is checked natively.
uint32_t RateWineGivesTheLine(EmulatedProbe &line) {
    ProbeHandle h = nullptr;
    if (ZEL_CreateProbe("ql rate", &h, line.Port.c_str(), "QL2400") == 0) {
        ZEL_RemoveProbe(h);
        return 2800;
    }
    for (const emu::TrafficEntry &e : line.Traffic())
        if (e.Kind == '?' && e.Baud != 0) return e.Baud;
    return 0;
}
}  // namespace
#endif

TEST(Family2400Line, ReadsRangesAndAxesAt2800Baud) {
    EmulatedProbe line("QL2400");
    ASSERT_TRUE(line.Ok()) << line.Line.Problem();
#ifdef ZEL_EMULATOR_IN_PROCESS
    const uint32_t rate = 2800;
#else
    const uint32_t rate = RateWineGivesTheLine(line);
    ASSERT_NE(rate, 0u) << "no traffic reached the line";
    ASSERT_EQ(line.Set("baud " + std::to_string(rate)).substr(0, 2), "OK");
    ASSERT_EQ(line.Control("clear").substr(0, 2), "OK");
#endif
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("ql", &h, line.Port.c_str(), "QL2400"), 0);
    EXPECT_EQ(line.Line.LastBaud(h), rate);

    const struct {
        int Axes;
        float X, Y, Z, Combined;
    } cases[] = {
        {7, 0, 0, 0, 3.536f},
        {4, 1.5f, 0, 0, 1.5f},
        {2, 0, 2.0f, 0, 2.0f},
        {1, 0, 0, 2.5f, 2.5f},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(ZEL_AxisEnable(h, c.Axes), 0);
        float x, y, z, combined;
        EXPECT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined), 0) << c.Axes;
        EXPECT_NEAR(x, c.X, 0.001f) << c.Axes;
        EXPECT_NEAR(y, c.Y, 0.001f) << c.Axes;
        EXPECT_NEAR(z, c.Z, 0.001f) << c.Axes;
        EXPECT_NEAR(combined, c.Combined, 0.001f) << c.Axes;
    }
    EXPECT_EQ(ZEL_AxisEnable(h, 3), 11);

    // The probe answers a range command only when its check letter fits.
    for (int range = 1; range <= 4; ++range) EXPECT_EQ(ZEL_SetRange(h, range), 0) << range;
    std::string commands;
    for (const emu::TrafficEntry &e : line.Traffic(h))
        if (e.Kind == '<' && e.Text.compare(0, 3, ":SR") == 0) commands += e.Text;
    EXPECT_EQ(commands, ":SR1l\r:SR2k\r:SR3J\r:SR4I\r");
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);
}
