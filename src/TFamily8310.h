// The 8310 family: S frames with 12-bit readings, a 72-field coefficient
// text, and frequency correction of the axis values.
#pragma once
#include <vector>

#include "TSerialProbesSCommand.h"

class TFamily8310 : public TSerialProbesSCommand {
public:
    using CorrectionDataStruct = ::CorrectionDataStruct;

    explicit TFamily8310(int variant = 0);

    StatusCode ReadField() override;
    StatusCode Initialize() override;
    StatusCode ReadTemperature() override;
    StatusCode ReadBattery() override;
    StatusCode CalculateField(int reading, int gain, int axis, float *field) override;
    StatusCode LoadCorrectionFactors(const CorrectionDataStruct *rows, int count) override;
    StatusCode CorrectionFrequency(float frequency) override;

    // value = c1 + c2 * n^c3 over the segment and range of the reading.
    float ConvertReading(int32_t reading, int range, int axis) const override;

    // Sorted by ascending frequency after each load.
    std::vector<CorrectionDataStruct> CorrectionData;

protected:
    // The claim on Idle that keeps a last command of a destructor from
    // interleaving with a running operation.
    void SendClosingCommand(const char *command);
};
