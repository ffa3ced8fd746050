// The 71xx series: three-axis probes read axis by axis, each axis with its
// own automatic range, frames scaled by per-model factors and limits.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "TSerialProbe.h"

class TFamily71xx : public TSerialProbe {
public:
    // Ranges the tables hold, 0 to 5; a range outside them is never stored.
    static constexpr int RangeSlots = 6;
    static constexpr int GroupSlots = 4;
    // Range steps one axis reading may take. A sound reading needs at most
    // eight (down from 5 to 1, then up again); more means the probe does not
    // follow its range commands, and the reading ends over range.
    static constexpr int MaxRangeSteps = 2 * RangeSlots;
    // The variant of the 7106's own row; the survey never produces it.
    static constexpr uint8_t Variant7106 = 23;

    explicit TFamily71xx(int variant = 0);
    ~TFamily71xx() override;

    StatusCode SetUnits(int units) override;
    StatusCode ZeroProbe() override;
    StatusCode ReadField() override;
    StatusCode Initialize() override;
    StatusCode ReadTemperature() override;
    StatusCode ReadBattery() override;
    void AnalogConverter(int *x, int *y, int *z) override;
    void Gain(int *x, int *y, int *z) override;
    StatusCode SetRange(int range) override;
    StatusCode QueryRange(int *rangeX, int *rangeY, int *rangeZ, int *autoRange) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
    // The units text of unit group 1..3 for this model and the field the
    // probe senses (electric or magnetic, from its last units tag).
    std::string GroupUnitsText(int group) const;

    StatusCode SelectAxis(const char *axisCommand);
    StatusCode ReadAxis(int index);
    // 10 asks the caller to switch to AutoRangeTarget and read again.
    StatusCode ReadFieldFrame(int index);
    // 1 asks for a range change to AutoRangeTarget, 0 accepts the reading.
    int ParseFieldReply(const std::string &frame, int index);
    void MarkUnderRange(int index);
    void UnitsFromTag(const char *tag);
    StatusCode SetFixedRange(int range);
    void ParseRangeReply(const std::string &reply, int index);
    // The range 1 to 5 a reply ":R" and digit confirms, or 0 for none.
    static int ConfirmedRange(const std::string &reply);
    void SetupModel();
    void SetRangeLimits();

    // Indexed by unit group 1 to 3.
    int32_t MaxRange[GroupSlots] = {};
    // Per reading index: 0 all enabled axes together, 1 X, 2 Y, 3 Z. Host
    // threads read it through Gain while a reading runs.
    std::atomic<int32_t> CurrentRange[4] = {{1}, {1}, {1}, {1}};
    float RangeFactor[RangeSlots][GroupSlots];
    float DownRangeRatio = 0.244948f;
    int32_t UnitGroup = 1;
    uint8_t OverrangeSeen = 0;
    int32_t SettleDelay = 50;
    float UpperLimit[GroupSlots][RangeSlots] = {};
    float LowerLimit[GroupSlots][RangeSlots] = {};
    char DataCommand[8] = "D2\r";
    // 4 X, 2 Y, 1 Z.
    std::atomic<int32_t> AxisMask{7};

protected:
    // "R" and one digit; only ranges 0 to 9 are ever asked for.
    static std::string RangeCommand(int range);
    // One range step of an automatic reading: command, reply, settling.
    void StepRange(int index, uint32_t pauseBeforeReply);
    // Ends a reading whose range steps ran out.
    StatusCode EndRangeSteps();
};
