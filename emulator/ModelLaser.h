// The laser-powered probes: the 8310 protocol at 115200 baud, plus the
// status query "s", the detection echo "i" and the end command "o".
#pragma once
#include "Model8310.h"

namespace emu {

class ModelLaser : public Model8310 {
public:
    explicit ModelLaser(Kind kind);

    void Handle(const std::string &command, std::vector<std::string> &replies) override;
    // Adds: supply VOLTS, current AMPERES-AS-REPORTED, lasertemperature DEGREES.
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

    std::string StatusReply() const;  // 36 characters and CR

private:
    double Supply = 3.3;
    double Current = 2.5;
    double LaserCelsius = 25.0;
};

}  // namespace emu
