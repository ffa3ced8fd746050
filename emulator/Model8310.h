// The 8310 family: S frames of three hexadecimal digits per axis from a
// 72-field coefficient text whose curves are offset + multiplier * n^exponent,
// calibrated D3 readings, "BP" and "T", and the 19200 baud switch F2/F1.
#pragma once
#include <array>
#include <string>

#include "SerialProbeModel.h"

namespace emu {

class Model8310 : public SerialProbeModel {
public:
    enum class Kind { Calibrated, Direct, Fixed, Fast };  // ZEL-CAL, plain, MS, HS

    static constexpr int Ranges = 4;
    static constexpr int Terms = 3;
    static constexpr int Fields = 72;  // terms x axes x segments x ranges
    static constexpr int CoefficientTextLength = 2 + 8 * Fields;
    static constexpr int OverRange = 0xFFF;

    explicit Model8310(Kind kind, uint32_t baud = 9600);

    std::size_t CommandLength(const std::string &input) const override;
    void Handle(const std::string &command, std::vector<std::string> &replies) override;
    // Adds: batteryflag F|none, charge PERCENT (what "BP" reports).
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

    std::string SFrame() const;
    std::string CoefficientText() const;  // ":M" and the fields, no CR
    std::string CalibratedReply() const;  // D3, 18 characters and CR

    // The value the library computes for a count in a range (0-based) on an
    // axis (0-based), from the coefficients the probe holds.
    double Value(int count, int range, int axis) const;
    // The count whose value is nearest the field; OverRange when none holds it.
    int CountFor(double field, int range, int axis) const;

protected:
    // Commands of this family; false for one it does not know.
    bool Handle8310(const std::string &body, std::vector<std::string> &replies);

    Kind Variant;

private:
    int RangeOf(double field, int axis) const;

    // [term][segment][range][axis], all 0-based.
    double Coefficients[Terms][2][Ranges][3] = {};
    int FixedRange = -1;  // -1 automatic
    char BatteryFlag = ' ';
    int Charge = 80;
};

}  // namespace emu
