// A three-axis probe of the 71xx series: axis enables, ranges, units and
// 18-character data frames, on top of the shared serial commands. One table
// per model; the classification the library applies to the survey follows
// from its units tags.
#pragma once
#include <array>

#include "SerialProbeModel.h"

namespace emu {

struct Probe71xxTable {
    const char *Code;  // identity model code
    // Per units setting 1 to 3 (field strength, squared, power density):
    int MaxRange[3];           // 0: the probe does not offer these units
    const char *Tags[3][5];    // units tag of each range 1 to 5
    double Factor[3][5];       // the library multiplies the frame value by this
    double Upper[3][5];        // over range above this, in reported units
    double PowerDivisor;       // power density = field squared / this
};

class Probe71xxModel : public SerialProbeModel {
public:
    static const Probe71xxTable Hse;  // QV-7124 HSE, electric field in V/m

    explicit Probe71xxModel(const Probe71xxTable *table);

    void Handle(const std::string &command, std::vector<std::string> &replies) override;
    // Adds: batteryflag F|W|none (position 14 of the frames).
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

    // The data frame for the enabled axes in the current range and units.
    std::string DataFrame() const;
    int Units() const { return UnitsSetting; }
    int Range() const { return RangeSetting; }

private:
    // The field of the enabled axes in the units set, before the factor.
    double Reading() const;

    const Probe71xxTable &Table;
    int UnitsSetting = 1;
    int RangeSetting = 1;
    std::array<bool, 3> Enabled{{true, true, true}};
    char BatteryFlag = ' ';
};

}  // namespace emu
