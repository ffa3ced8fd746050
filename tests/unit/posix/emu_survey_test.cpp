// The emulated QV-7124 HSE as the library's own decoders see it: the model
// survey classifies it, and its identity, battery and temperature replies
// and data frames decode to what it was set to.
#include <gtest/gtest.h>

#include "SerialProbeModel.h"
#include "Responder.h"
#include "TSerialProbe.h"

namespace {

// One reply line without its CR, or empty when the model stays silent.
std::string Ask(emu::Responder &r, const std::string &command) {
    std::vector<emu::Transmission> out;
    r.Receive(command, 9600, out);
    std::string bytes;
    for (const emu::Transmission &t : out)
        for (const emu::Burst &b : t.Bursts) bytes += b.Bytes;
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    return bytes;
}

}  // namespace

TEST(EmuSurvey, QV7124HseSurveyIsClassifiedAsQV7124Hse) {
    emu::Responder r("7124HSE");
    TSerialProbe::SurveyReplies replies;
    for (int i = 0; i < TSerialProbe::SurveyLength; ++i) replies[i] = Ask(r, TSerialProbe::SurveyCommands[i]);
    EXPECT_EQ(replies[0], ":R4");
    for (int i = 2; i < TSerialProbe::SurveyLength; ++i) EXPECT_FALSE(replies[i].empty()) << "reply " << i;
    TSerialProbe probe;
    probe.ClassifyModel(replies);
    EXPECT_EQ(probe.Model.Get(), "QV-7124 HSE");
    EXPECT_EQ(probe.ModelVariant, 7);
    EXPECT_EQ(probe.DetectedFamily, 7);
    EXPECT_EQ(probe.SingleAxis, 0);
}

TEST(EmuSurvey, DataFramesCarryTagsOfRangeAndUnitsAndTheAxisLetters) {
    const struct {
        const char *Units, *Range, *Axes;
        const char *Tag, *Letters;
    } cases[] = {
        {"U1\r", "R1\r", "AEEE\r", " V ", "EEE"}, {"U1\r", "R4\r", "ADEE\r", " V ", "DEE"},
        {"U2\r", "R1\r", "AEDD\r", " V2", "EDD"}, {"U2\r", "R3\r", "ADDE\r", " V2", "DDE"},
        // No power density on this probe: the units stay as they were.
        {"U3\r", "R2\r", "ADED\r", " V2", "DED"},
    };
    emu::Responder r("7124HSE");
    for (const auto &c : cases) {
        Ask(r, c.Units);
        Ask(r, c.Range);
        Ask(r, c.Axes);
        const std::string frame = Ask(r, "D2\r");
        ASSERT_EQ(frame.size(), 18u) << frame;
        EXPECT_EQ(frame[1], 'D');
        EXPECT_EQ(frame.substr(7, 3), c.Tag) << c.Units << c.Range;
        EXPECT_EQ(frame.substr(15, 3), c.Letters) << c.Axes;
    }
}

TEST(EmuSurvey, FrameValueCountAndOverRangeFollowTheField) {
    const struct {
        const char *Field, *Units, *Range, *Axis;
        float Value;
        int Count;
        char Over;
    } cases[] = {
        {"field 2 3 4", "U1\r", "R2\r", "AEDD\r", 2.0f, 632, ' '},
        {"field 2 3 4", "U1\r", "R2\r", "ADDE\r", 4.0f, 999, 'O'},
        {"field 2 3 4", "U1\r", "R4\r", "AEEE\r", 5.385f, 170, ' '},
        {"field 2 3 4", "U2\r", "R2\r", "ADED\r", 9.0f, 899, ' '},
        {"field 0 0 0", "U1\r", "R1\r", "AEDD\r", 0.0f, 0, ' '},
    };
    for (const auto &c : cases) {
        emu::Responder r("7124HSE");
        ASSERT_EQ(r.Control(std::string("set ") + c.Field, 0), "OK set field");
        Ask(r, c.Units);
        Ask(r, c.Range);
        Ask(r, c.Axis);
        const std::string frame = Ask(r, "D2\r");
        ASSERT_EQ(frame.size(), 18u);
        EXPECT_NEAR(TProbeBase::SubstringToFloat(frame, 2, 5), c.Value, 0.001) << frame;
        EXPECT_EQ(TProbeBase::SubstringToInt(frame, 10, 3), c.Count) << frame;
        EXPECT_EQ(frame[13], c.Over) << frame;
    }
}

TEST(EmuSurvey, SharedRepliesDecodeToTheirSettings) {
    emu::Responder r("7124HSE");
    for (const char *s : {"set serial 00098765", "set firmware V2.31", "set calibration 12 24 2019",
                          "set battery 3.800", "set temperature -5"})
        ASSERT_EQ(r.Control(s, 0).substr(0, 2), "OK") << s;
    const std::string identity = Ask(r, "I\r");
    ASSERT_EQ(identity.size(), 33u);
    EXPECT_EQ(identity[1], 'I');
    TSerialProbe probe;
    probe.ParseIdentity(identity);
    EXPECT_EQ(probe.Model.Get(), "QV-7124");
    EXPECT_EQ(probe.SerialNumber.Get(), "00098765");
    EXPECT_EQ(probe.Firmware.Get(), "V2.31     ");
    EXPECT_EQ(probe.CalibrationDate.Get(), "24-Dec-2019");

    const std::string battery = Ask(r, "B\r");
    ASSERT_EQ(battery.size(), 7u);
    EXPECT_EQ(battery[1], 'B');
    EXPECT_FLOAT_EQ(TProbeBase::SubstringToFloat(battery, 2, 5), 3.8f);
    const std::string temperature = Ask(r, "TC\r");
    ASSERT_EQ(temperature.size(), 7u);
    EXPECT_EQ(temperature[1], 'T');
    EXPECT_EQ(static_cast<int>(TProbeBase::SubstringToFloat(temperature, 4, 3)), -5);
}

TEST(EmuSurvey, NumbersFitTheirFieldsExactly) {
    const struct {
        double Value;
        std::size_t Width;
        const char *Text;
    } cases[] = {
        {3.95, 5, "3.950"}, {14, 5, "14.00"},  {0.316, 5, "0.316"}, {1234, 5, " 1234"},
        {99999.4, 5, "99999"}, {1e9, 5, "99999"}, {0, 5, "0.000"},
    };
    for (const auto &c : cases) EXPECT_EQ(emu::SerialProbeModel::Fit(c.Value, c.Width), c.Text) << c.Value;
    EXPECT_EQ(emu::SerialProbeModel::FitInteger(7, 3), "  7");
    EXPECT_EQ(emu::SerialProbeModel::FitInteger(999, 3), "999");
    EXPECT_EQ(emu::SerialProbeModel::FitInteger(1500, 3), "999");
}
