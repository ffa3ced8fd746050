#include "Probe71xxModel.h"

#include <cmath>

namespace emu {

// No power density on this probe; all factors 1, so frames carry the value
// as reported.
const Probe71xxTable Probe71xxModel::Hse = {
    "7124",
    {4, 4, 0},
    {{" V ", " V ", " V ", " V ", " V "}, {" V2", " V2", " V2", " V2", " V2"}, {"", "", "", "", ""}},
    {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {{1, 3.162, 10, 31.62, 31.62}, {1, 10, 100, 1000, 1000}, {0, 0, 0, 0, 0}},
    3770.0,
};

Probe71xxModel::Probe71xxModel(const Probe71xxTable *table) : SerialProbeModel(9600), Table(*table) {
    Code = Table.Code;
}

double Probe71xxModel::Reading() const {
    const std::array<double, 3> field = FieldNow();
    double squares = 0;
    for (int i = 0; i < 3; ++i)
        if (Enabled[i]) squares += field[i] * field[i];
    if (UnitsSetting == 1) return std::sqrt(squares);
    if (UnitsSetting == 2) return squares;
    return squares / Table.PowerDivisor;
}

std::string Probe71xxModel::DataFrame() const {
    const int u = UnitsSetting - 1;
    const int r = RangeSetting - 1;
    const double shown = Reading();
    const double upper = Table.Upper[u][r];
    const bool over = shown > upper;
    const double factor = Table.Factor[u][r] > 0 ? Table.Factor[u][r] : 1.0;
    long count = upper > 0 ? std::lround(999.0 * shown / upper) : 0;
    if (count > 999) count = 999;
    std::string letters;
    for (const bool on : Enabled) letters += on ? 'E' : 'D';
    return ":D" + Fit(shown / factor, 5) + Pad(Table.Tags[u][r], 3) + FitInteger(count, 3) +
           (over ? 'O' : ' ') + BatteryFlag + letters + "\r";
}

void Probe71xxModel::Handle(const std::string &command, std::vector<std::string> &replies) {
    if (HandleShared(command, replies)) return;
    const std::string body = command.substr(0, command.size() - 1);
    if (body.size() == 2 && body[0] == 'R' && body[1] >= '1' && body[1] <= '5') {
        const int range = body[1] - '0';
        // A range the probe has not gets no answer, as on the probe.
        if (range > Table.MaxRange[UnitsSetting - 1]) return;
        RangeSetting = range;
        replies.push_back(":R" + std::string(1, body[1]) + "\r");
    } else if (body.size() == 2 && body[0] == 'U' && body[1] >= '1' && body[1] <= '3') {
        const int units = body[1] - '0';
        // Units the probe does not offer leave the units as they were.
        if (Table.MaxRange[units - 1] > 0) {
            UnitsSetting = units;
            if (RangeSetting > Table.MaxRange[units - 1]) RangeSetting = Table.MaxRange[units - 1];
        }
        replies.push_back(":U" + std::to_string(UnitsSetting) + "\r");
    } else if (body.size() == 4 && body[0] == 'A') {
        std::array<bool, 3> enabled{};
        for (int i = 0; i < 3; ++i) {
            if (body[1 + i] != 'E' && body[1 + i] != 'D') return;
            enabled[i] = body[1 + i] == 'E';
        }
        Enabled = enabled;
        replies.push_back(":" + body + "\r");
    } else if (body.size() == 2 && body[0] == 'D') {
        replies.push_back(DataFrame());
    } else if (body == "Z") {
        replies.push_back(":Z\r");
    }
}

bool Probe71xxModel::Set(const std::string &key, const std::vector<std::string> &args) {
    if (key == "batteryflag" && args.size() == 1) {
        if (args[0] == "F" || args[0] == "W") BatteryFlag = args[0][0];
        else if (args[0] == "none") BatteryFlag = ' ';
        else return false;
        return true;
    }
    return SerialProbeModel::Set(key, args);
}

std::string Probe71xxModel::SettingsHelp() const {
    return SerialProbeModel::SettingsHelp() + "batteryflag F|W|none: battery failure or warning in the data frames\n";
}

}  // namespace emu
