// What every serial probe answers the same way: identification "I",
// battery "B" and temperature "TC", and the field it senses. Family models
// derive from it, answer their own commands first and fall back on
// HandleShared.
#pragma once
#include <array>
#include <chrono>
#include <string>

#include "EmuModel.h"

namespace emu {

class SerialProbeModel : public Model {
public:
    uint32_t Baud() const override { return Rate; }
    void Handle(const std::string &command, std::vector<std::string> &replies) override;
    // code, firmware, serial, calibration MM DD YYYY, battery VOLTS,
    // temperature DEGREES, field X Y Z, pattern fixed|slow, baud N.
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

    std::string IdentityReply() const;     // 33 characters and CR
    std::string BatteryReply() const;      // 7 characters and CR
    std::string TemperatureReply() const;  // 7 characters and CR

    // The field on each axis now, in the probe's field-strength unit.
    std::array<double, 3> FieldNow() const;

    // value as text of exactly width characters, as many decimals as fit,
    // blanks in front; the largest such number when it does not fit.
    static std::string Fit(double value, std::size_t width);
    // A whole number right-aligned in width characters, limited to the
    // largest that fits.
    static std::string FitInteger(long value, std::size_t width);
    // text cut or filled with blanks to exactly width characters.
    static std::string Pad(const std::string &text, std::size_t width);

protected:
    explicit SerialProbeModel(uint32_t baud = 9600);
    // Answers "I\r", "B\r" and "TC\r"; false for any other command.
    bool HandleShared(const std::string &command, std::vector<std::string> &replies);

    uint32_t Rate;
    std::string Code = "0000";  // identity positions 2 to 5
    std::string Firmware = "1.00";
    std::string Serial = "00012345";
    std::string Month = "04", Day = "01", Year = "2007";
    double Volts = 3.95;
    int Celsius = 23;
    std::array<double, 3> Field{{1.5, 2.0, 2.5}};
    bool Slow = false;
    std::chrono::steady_clock::time_point Born = std::chrono::steady_clock::now();
};

}  // namespace emu
