#include "ModelLaser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "NumberText.h"

namespace emu {

namespace {
constexpr double VoltsPerCount = 0.00322265625 * 1.7518796992481203;

std::string Hex4(double count) {
    const long n = std::lround(count);
    char text[8];
    std::snprintf(text, sizeof text, "%04lX", static_cast<unsigned long>(n < 0 ? 0 : n > 0xFFFF ? 0xFFFF : n));
    return text;
}
}  // namespace

ModelLaser::ModelLaser(Kind kind) : Model8310(kind, 115200) {
    Code = "L310";
}

std::string ModelLaser::StatusReply() const {
    return ":s" + std::string(12, '0') + Hex4(Supply / VoltsPerCount) + Hex4(Celsius / 0.005) + std::string(6, '0') +
           Hex4(LaserCelsius / 0.0625) + Hex4((1.0 - Current / 5.0) * 4095.0) + "\r";
}

void ModelLaser::Handle(const std::string &command, std::vector<std::string> &replies) {
    if (command == "s\r")
        replies.push_back(StatusReply());
    else if (command == "i\r")
        replies.push_back(":i\r");
    else if (command == "o\r")
        replies.push_back(":o\r");
    else if (command != "F2\r" && command != "F1\r")  // the line rate is fixed
        Model8310::Handle(command, replies);
}

bool ModelLaser::Set(const std::string &key, const std::vector<std::string> &args) {
    double *target = key == "supply"             ? &Supply
                     : key == "current"          ? &Current
                     : key == "lasertemperature" ? &LaserCelsius
                                                 : nullptr;
    if (target && args.size() == 1) {
        double v = 0;
        if (!ParseNumber(args[0], v)) return false;
        *target = v;
        return true;
    }
    return Model8310::Set(key, args);
}

std::string ModelLaser::SettingsHelp() const {
    return Model8310::SettingsHelp() +
           "supply VOLTS: the probe's supply voltage in the status reply\n"
           "current VALUE: the laser current the library reports (0 to 5)\n"
           "lasertemperature DEGREES: the laser temperature in the status reply\n";
}

}  // namespace emu
