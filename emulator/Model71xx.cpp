#include "Model71xx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "NumberText.h"

namespace emu {

namespace {

// Power density in mW/cm2 per squared field: E^2/3770 for V/m, 37.7 H^2 for A/m.
constexpr double ElectricPower = 1.0 / 3770.0;
constexpr double MagneticPower = 37.7;
constexpr Group71xx None = {0, {}, {}, {}};

// Tags name the unit of the frame's number; the factor turns it into the
// unit the host reports (a "K" tag with 1000, an "M" tag with 0.001 where
// the host reports the larger unit). The survey tells the models apart by
// these tags, so each row keeps the tags its probe sends.
// clang-format off
const std::vector<Table71xx> AllTables = {
    {"1960", "1960",
     {{5, {" V ", " V ", "KV ", "KV ", "KV "}, {1, 1, 1000, 1000, 1000}, {4, 40, 400, 4000, 40000}}, None, None},
     {1, 0, 0}, 1, ElectricPower, false, 24, 'D', false},
    // Readings in mA: "   " marks the two ranges counted in A.
    {"1975", "1975",
     {{5, {" M ", " M ", " M ", "   ", "   "}, {1, 1, 1, 1000, 1000}, {10, 31.62, 100, 316.2, 1000}}, None, None},
     {1, 0, 0}, 1, ElectricPower, false, 24, 'D', false},
    // Its second units command selects power density, the third the squared field.
    {"7112", "7112",
     {{4, {" V ", " V ", " V ", " V "}, {1, 1, 1, 1}, {10, 31.62, 100, 316.2}},
      {4, {" V2", "KV2", "KV2", "KV2"}, {1, 1000, 1000, 1000}, {100, 1000, 10000, 100000}},
      {4, {"MW2", "MW2", "MW2", "MW2"}, {1, 1, 1, 1}, {0.0265, 0.265, 2.653, 26.53}}},
     {1, 3, 2}, 1, ElectricPower, true, 18, 'D', false},
    {"7124CH", "7124",
     {{4, {"MA ", " A ", " A ", " A "}, {0.001, 1, 1, 1}, {0.3162, 1, 3.162, 10}},
      {4, {"MA2", " A2", " A2", " A2"}, {0.001, 1, 1, 1}, {0.1, 1, 10, 100}},
      {4, {"MW2", "MW2", "MW2", " W2"}, {1, 1, 1, 1000}, {3.77, 37.7, 377, 3770}}},
     {1, 2, 3}, 1, MagneticPower, true, 18, 'D', false},
    {"7124GRE", "7124",
     {{4, {" V ", " V ", " V ", " V "}, {1, 1, 1, 1}, {10, 31.62, 100, 316.2}},
      {4, {" V2", "KV2", "KV2", "KV2"}, {1, 1000, 1000, 1000}, {100, 1000, 10000, 100000}},
      {4, {"MW2", "MW2", "MW2", "MW2"}, {1, 1, 1, 1}, {0.0265, 0.265, 2.653, 26.53}}},
     {1, 2, 3}, 1, ElectricPower, true, 18, 'D', false},
    {"7124HCH", "7124",
     {{4, {"MA ", "MA ", " A ", " A "}, {0.001, 0.001, 1, 1}, {0.1, 0.3162, 1, 3.162}},
      {4, {"MA2", "MA2", " A2", " A2"}, {0.001, 0.001, 1, 1}, {0.01, 0.1, 1, 10}},
      {4, {"MW2", "MW2", "MW2", "MW2"}, {1, 1, 1, 1}, {0.377, 3.77, 37.7, 377}}},
     {1, 2, 3}, 1, MagneticPower, true, 18, 'D', false},
    // No power density on this probe.
    {"7124HSE", "7124",
     {{4, {" V ", " V ", " V ", " V "}, {1, 1, 1, 1}, {1, 3.162, 10, 31.62}},
      {4, {" V2", " V2", " V2", " V2"}, {1, 1, 1, 1}, {1, 10, 100, 1000}}, None},
     {1, 2, 0}, 1, ElectricPower, true, 18, 'D', false},
    {"7124LFH", "7124",
     {{4, {" A ", " A ", " A ", " A "}, {1, 1, 1, 1}, {1, 3.162, 10, 31.62}},
      {4, {" A2", " A2", " A2", " A2"}, {1, 1, 1, 1}, {1, 10, 100, 1000}},
      {4, {"MW2", "MW2", " W2", " W2"}, {1, 1, 1000, 1000}, {37.7, 377, 3770, 37700}}},
     {1, 2, 3}, 1, MagneticPower, true, 18, 'D', false},
    // Squared field in k(V/m)2.
    {"7124MSE", "7124",
     {{4, {" V ", " V ", " V ", "KV "}, {1, 1, 1, 1000}, {31.62, 100, 316.2, 1000}},
      {4, {" V2", "KV2", "KV2", "KV2"}, {0.001, 1, 1, 1}, {1, 10, 100, 1000}},
      {4, {"MW2", "MW2", "MW2", "MW2"}, {1, 1, 1, 1}, {0.265, 2.653, 26.53, 265.3}}},
     {1, 2, 3}, 0.001, ElectricPower, true, 18, 'D', false},
    {"7124STE", "7124",
     {{4, {" V ", " V ", "KV ", "KV "}, {1, 1, 1000, 1000}, {100, 316.2, 1000, 3162}},
      {3, {"KV2", "KV2", "KV2"}, {1, 1, 1}, {10, 100, 1000}},
      {4, {"MW2", "MW2", "MW2", " W2"}, {1, 1, 1, 1000}, {2.653, 26.53, 265.3, 2653}}},
     {1, 2, 3}, 0.001, ElectricPower, true, 18, 'D', false},
    {"7143", "7143",
     {{4, {" V ", " V ", " V ", " V "}, {1, 1, 1, 1}, {10, 31.62, 100, 316.2}},
      {4, {" V2", " V2", "KV2", "KV2"}, {1, 1, 1000, 1000}, {100, 1000, 10000, 100000}},
      {4, {"MW2", "MW2", "MW2", "MW2"}, {1, 1, 1, 1}, {0.0265, 0.265, 2.653, 26.53}}},
     {1, 2, 3}, 1, ElectricPower, true, 18, 'D', false},
    // The single-reading models: one isotropic reading, axis commands ignored.
    // The 7146 has three ranges and answers a fourth with the range it keeps.
    {"7140", "7140",
     {{4, {" V ", " V ", " V ", " V "}, {1, 1, 1, 1}, {10, 31.62, 100, 316.2}},
      {4, {" V2", "KV2", "KV2", "KV2"}, {1, 1000, 1000, 1000}, {100, 1000, 10000, 100000}},
      {4, {"MW2", "MW2", "MW2", "MW2"}, {1, 1, 1, 1}, {0.0265, 0.265, 2.653, 26.53}}},
     {1, 3, 2}, 1, ElectricPower, false, 18, 'D', false},
    {"7146", "7146",
     {{3, {" V ", " V ", "KV "}, {1, 1, 1000}, {100, 316.2, 1000}},
      {3, {"KV2", "KV2", "KV2"}, {1, 1, 1}, {10, 100, 1000}},
      {3, {"MW2", "MW2", "MW2"}, {1, 1, 1}, {2.653, 26.53, 265.3}}},
     {1, 3, 2}, 0.001, ElectricPower, false, 18, 'D', true},
    // Squared field reported as 1000 (A/m)2 per unit.
    {"7147", "7147",
     {{4, {"MA ", "MA ", " A ", " A "}, {0.001, 0.001, 1, 1}, {0.08389, 0.2653, 0.8389, 2.653}},
      {4, {"MA2", "MA2", " A2", " A2"}, {1, 1, 1000, 1000}, {7.036, 70.36, 703.6, 7036}},
      {4, {"MW2", "MW2", "MW2", "MW2"}, {1, 1, 1, 1}, {0.2653, 2.653, 26.53, 265.3}}},
     {1, 2, 3}, 1000, MagneticPower, false, 18, 'D', false},
    // Answers "Q2" for a frame, never "D2".
    {"7106", "7106",
     {{4, {" V ", " V ", " V ", " V "}, {1, 1, 1, 1}, {10, 31.62, 100, 316.2}},
      {4, {" V2", "KV2", "KV2", "KV2"}, {1, 1000, 1000, 1000}, {100, 1000, 10000, 100000}},
      {4, {"MW2", "MW2", "MW2", "MW2"}, {1, 1, 1, 1}, {0.0265, 0.265, 2.653, 26.53}}},
     {1, 2, 3}, 1, ElectricPower, true, 18, 'Q', false},
};
// clang-format on

bool ToDouble(const std::string &text, double &value) {
    return ParseNumber(text, value);
}

// The six characters the long frame carries before its battery flag.
const char *const LongFrameExtra = "000000";

}  // namespace

const std::vector<Table71xx> &Model71xx::Tables() {
    return AllTables;
}

const Table71xx *Model71xx::FindTable(const std::string &name) {
    for (const Table71xx &table : AllTables)
        if (name == table.Name) return &table;
    return nullptr;
}

Model71xx::Model71xx(const Table71xx *table) : SerialProbeModel(9600), Table(*table) {
    Code = Table.Code;
}

int Model71xx::FrameRange() const {
    int range = 0;
    bool any = false;
    for (int i = 0; i < 3; ++i)
        if (Enabled[i]) {
            range = std::max(range, Ranges[i]);
            any = true;
        }
    if (!any) range = *std::max_element(Ranges.begin(), Ranges.end());
    return range;
}

double Model71xx::Reading() const {
    const std::array<double, 3> field = FieldNow();
    double squares = 0;
    for (int i = 0; i < 3; ++i) {
        if (!Enabled[i]) continue;
        const double f = field[i] + Offset[i];
        squares += f * f;
    }
    if (GroupNow == 1) return std::sqrt(squares);
    if (GroupNow == 2) return squares * Table.Squared;
    return squares * Table.PowerPerSquare;
}

std::string Model71xx::DataFrame() const {
    const Group71xx &group = Table.Groups[GroupNow - 1];
    const int r = FrameRange() - 1;
    const double reported = Reading();
    const double upper = group.Upper[r];
    const bool over = reported > upper;
    long count = upper > 0 ? std::lround(999.0 * reported / upper) : 0;
    count = std::min(std::max(count, 0L), 999L);
    char countText[8];
    std::snprintf(countText, sizeof countText, "%3ld", count);
    std::string letters;
    for (const bool on : Enabled) letters += on ? 'E' : 'D';
    std::string frame = std::string(":") + Table.DataLetter + Fit(reported / group.Factor[r], 5) +
                        Pad(group.Tags[r], 3) + countText + (over ? 'O' : ' ');
    if (Table.FrameLength == 24) frame += LongFrameExtra;
    return frame + BatteryFlag + letters + "\r";
}

void Model71xx::SetRange(char digit, std::vector<std::string> &replies) {
    const int range = digit - '0';
    const int ranges = Table.Groups[GroupNow - 1].Ranges;
    if (digit < '1' || digit > '9' || range > ranges) {
        if (Table.AnswersMissingRange) replies.push_back(":R" + std::to_string(FrameRange()) + "\r");
        return;
    }
    const bool any = std::find(Enabled.begin(), Enabled.end(), true) != Enabled.end();
    for (int i = 0; i < 3; ++i)
        if (Enabled[i] || !any) Ranges[i] = range;
    replies.push_back(":R" + std::to_string(range) + "\r");
}

void Model71xx::SetUnits(int units) {
    const int group = Table.UnitsGroup[units - 1];
    if (group == 0 || Table.Groups[group - 1].Ranges == 0) return;
    GroupNow = group;
    const int ranges = Table.Groups[group - 1].Ranges;
    for (int &r : Ranges) r = std::min(r, ranges);
}

void Model71xx::Handle(const std::string &command, std::vector<std::string> &replies) {
    if (HandleShared(command, replies)) return;
    if (command.empty() || command.back() != '\r') return;
    const std::string body = command.substr(0, command.size() - 1);
    if (body.size() == 2 && body[0] == 'R') {
        SetRange(body[1], replies);
    } else if (body.size() == 2 && body[0] == 'U' && body[1] >= '1' && body[1] <= '3') {
        SetUnits(body[1] - '0');
        replies.push_back(":U" + body.substr(1) + "\r");
    } else if (body.size() == 4 && body[0] == 'A') {
        std::array<bool, 3> enabled{};
        for (int i = 0; i < 3; ++i) {
            if (body[1 + i] != 'E' && body[1 + i] != 'D') return;
            enabled[i] = body[1 + i] == 'E';
        }
        if (Table.FollowsAxes) Enabled = enabled;
        replies.push_back(":A\r");
    } else if (body.size() == 2 && body[0] == Table.DataLetter && body[1] == '2') {
        replies.push_back(DataFrame());
    } else if (body == "Z") {
        Offset = {{0, 0, 0}};
        replies.push_back(":Z\r");
    }
}

bool Model71xx::Set(const std::string &key, const std::vector<std::string> &args) {
    if (key == "batteryflag" && args.size() == 1) {
        if (args[0] == "F" || args[0] == "W")
            BatteryFlag = args[0][0];
        else if (args[0] == "none")
            BatteryFlag = ' ';
        else
            return false;
        return true;
    }
    if (key == "offset" && args.size() == 3) {
        std::array<double, 3> offset{};
        for (int i = 0; i < 3; ++i)
            if (!ToDouble(args[i], offset[i])) return false;
        Offset = offset;
        return true;
    }
    return SerialProbeModel::Set(key, args);
}

std::string Model71xx::SettingsHelp() const {
    return SerialProbeModel::SettingsHelp() +
           "batteryflag F|W|none: battery failure or warning in the data frames\n"
           "offset X Y Z: added to the field per axis until the zero command\n";
}

}  // namespace emu
