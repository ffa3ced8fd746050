// Every probe of the 71xx series: three-axis, single-reading, the 1960 and
// 1975 with their 24-character frame, and the 7106 with its "Q2" command.
// A model is one table row; the protocol is the same for all.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "SerialProbeModel.h"

namespace emu {

// One unit group of a model: field strength, squared field, power density.
struct Group71xx {
    int Ranges;           // 0: the probe does not offer this group
    const char *Tags[5];  // units tag of each range 1 to 5
    double Factor[5];     // the host multiplies the frame's value by this
    double Upper[5];      // over range above this, in the host's units
};

struct Table71xx {
    const char *Name;  // the emulator's name of the model
    const char *Code;  // identity model code
    Group71xx Groups[3];
    // The group each units command 1 to 3 selects; 0 leaves the units as
    // they are (the probe does not offer them).
    int UnitsGroup[3];
    double Squared;         // squared-field value per field squared
    double PowerPerSquare;  // mW/cm2 per field squared
    // false: one reading of all axes whatever the axis commands say, and
    // "EEE" in every frame.
    bool FollowsAxes;
    int FrameLength;  // 18, or 24 with six extra characters before the flag
    char DataLetter;  // the letter of the data command, echoed in the frame
    // A range the probe lacks gets no answer, or with this the range it keeps.
    bool AnswersMissingRange;
};

class Model71xx : public SerialProbeModel {
public:
    // Every model of the series, in the emulator's list order.
    static const std::vector<Table71xx> &Tables();
    static const Table71xx *FindTable(const std::string &name);

    explicit Model71xx(const Table71xx *table);

    void Handle(const std::string &command, std::vector<std::string> &replies) override;
    // Adds: batteryflag F|W|none, offset X Y Z (removed by the zero command).
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

    // The data frame in the current ranges and units, with its CR.
    std::string DataFrame() const;
    int Group() const { return GroupNow; }
    // The range the next frame is judged in: the highest of the enabled axes.
    int FrameRange() const;
    const std::array<int, 3> &AxisRanges() const { return Ranges; }
    const std::array<bool, 3> &AxesEnabled() const { return Enabled; }

private:
    // The value in the host's units of the current group, before the factor.
    double Reading() const;
    void SetRange(char digit, std::vector<std::string> &replies);
    void SetUnits(int units);

    const Table71xx &Table;
    int GroupNow = 1;
    std::array<int, 3> Ranges{{1, 1, 1}};
    std::array<bool, 3> Enabled{{true, true, true}};
    std::array<double, 3> Offset{{0, 0, 0}};
    char BatteryFlag = ' ';
};

}  // namespace emu
