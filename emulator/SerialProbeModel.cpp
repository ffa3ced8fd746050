#include "SerialProbeModel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "NumberText.h"

namespace emu {

namespace {
bool ToDouble(const std::string &text, double &value) {
    return ParseNumber(text, value);
}
bool Digits(const std::string &text, std::size_t n) {
    if (text.size() != n) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

SerialProbeModel::SerialProbeModel(uint32_t baud) : Rate(baud) {}

std::string SerialProbeModel::Pad(const std::string &text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::string SerialProbeModel::Fit(double value, std::size_t width) {
    for (int decimals = static_cast<int>(width); decimals >= 0; --decimals) {
        const std::string text = FixedText(value, static_cast<int>(width), decimals);
        if (text.size() == width) return text;
    }
    return std::string(width, value < 0 ? '0' : '9');
}

std::string SerialProbeModel::FitInteger(long value, std::size_t width) {
    long largest = 1;
    for (std::size_t i = 0; i < width; ++i) largest *= 10;
    char text[32];
    std::snprintf(text, sizeof text, "%*ld", static_cast<int>(width), value < largest ? value : largest - 1);
    return text;
}

std::string SerialProbeModel::IdentityReply() const {
    return ":I" + Pad(Code, 4) + Pad(Firmware, 10) + Pad(Serial, 8) + Month + Day + Year + " \r";
}

std::string SerialProbeModel::BatteryReply() const { return ":B" + Fit(Volts, 5) + "\r"; }

std::string SerialProbeModel::TemperatureReply() const {
    const int c = Celsius < -99 ? -99 : Celsius > 999 ? 999 : Celsius;
    char text[16];
    std::snprintf(text, sizeof text, "%03d", c);
    return std::string(":TC ") + text + "\r";
}

std::array<double, 3> SerialProbeModel::FieldNow() const {
    if (!Slow) return Field;
    // A quarter up and down over a minute, each axis out of step.
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - Born).count();
    std::array<double, 3> now{};
    for (int i = 0; i < 3; ++i) now[i] = Field[i] * (1.0 + 0.25 * std::sin(2.0 * 3.14159265358979 * t / 60.0 + i * 2.1));
    return now;
}

bool SerialProbeModel::HandleShared(const std::string &command, std::vector<std::string> &replies) {
    if (command == "I\r") replies.push_back(IdentityReply());
    else if (command == "B\r") replies.push_back(BatteryReply());
    else if (command == "TC\r") replies.push_back(TemperatureReply());
    else return false;
    return true;
}

void SerialProbeModel::Handle(const std::string &command, std::vector<std::string> &replies) {
    HandleShared(command, replies);
}

bool SerialProbeModel::Set(const std::string &key, const std::vector<std::string> &args) {
    double v = 0;
    if (key == "code" && args.size() == 1) Code = args[0];
    else if (key == "firmware" && args.size() == 1) Firmware = args[0];
    else if (key == "serial" && args.size() == 1) Serial = args[0];
    else if (key == "calibration" && args.size() == 3 && Digits(args[0], 2) && Digits(args[1], 2) &&
             Digits(args[2], 4)) {
        Month = args[0];
        Day = args[1];
        Year = args[2];
    } else if (key == "battery" && args.size() == 1 && ToDouble(args[0], v)) Volts = v;
    else if (key == "temperature" && args.size() == 1 && ToDouble(args[0], v)) Celsius = static_cast<int>(v);
    else if (key == "field" && args.size() == 3) {
        std::array<double, 3> f{};
        for (int i = 0; i < 3; ++i)
            if (!ToDouble(args[i], f[i]) || f[i] < 0) return false;
        Field = f;
    } else if (key == "pattern" && args.size() == 1 && (args[0] == "slow" || args[0] == "fixed")) {
        Slow = args[0] == "slow";
        Born = std::chrono::steady_clock::now();
    } else if (key == "baud" && args.size() == 1 && ToDouble(args[0], v) && v >= 1) Rate = static_cast<uint32_t>(v);
    else return false;
    return true;
}

std::string SerialProbeModel::SettingsHelp() const {
    return "code CCCC: model code of the identity reply (positions 2-5)\n"
           "firmware TEXT, serial TEXT: identity fields (10 and 8 characters)\n"
           "calibration MM DD YYYY: calibration date of the identity reply\n"
           "battery VOLTS: the voltage \"B\" reports; temperature DEGREES: what \"TC\" reports\n"
           "field X Y Z: the field per axis; pattern slow|fixed: let it swing by a quarter over a minute\n"
           "baud N: the rate the probe listens at\n";
}

}  // namespace emu
