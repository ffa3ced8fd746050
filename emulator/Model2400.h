// The QL2400: its own ':' commands at 2800 baud, one value per reading
// (the combined field or one axis), ranges with a check letter.
#pragma once
#include <string>

#include "SerialProbeModel.h"

namespace emu {

class Model2400 : public SerialProbeModel {
public:
    Model2400();

    // ":CH" comes without a line end; everything else ends at CR.
    std::size_t CommandLength(const std::string &input) const override;
    void Handle(const std::string &command, std::vector<std::string> &replies) override;

    // A range command is taken when the range digit and the check letter add
    // up to the probe's check value modulo 32; 0 for anything else.
    static int RangeOfCommand(const std::string &body);
    int Range() const { return RangeSetting; }

private:
    int RangeSetting = 1;
};

}  // namespace emu
