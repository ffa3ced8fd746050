// The 5800 family: S frames of four hexadecimal digits per axis, a 96-field
// coefficient text whose curves are cubics in ln(count / 32767), and, in the
// C and D variants, a combined value the probe has calibrated itself (D1).
#pragma once
#include <array>
#include <string>

#include "SerialProbeModel.h"

namespace emu {

class Model5800 : public SerialProbeModel {
public:
    enum class Kind { Calibrated, Combined, Direct };  // ZEL-CAL, C, D

    static constexpr int Ranges = 4;
    static constexpr int Terms = 4;
    static constexpr int Fields = 96;  // terms x axes x segments x ranges
    static constexpr int CoefficientTextLength = 2 + 8 * Fields;

    explicit Model5800(Kind kind);

    std::size_t CommandLength(const std::string &input) const override;
    void Handle(const std::string &command, std::vector<std::string> &replies) override;
    // Adds: batteryflag F|none, units TAG (the D variant's units tag),
    // reference V/M (what the C variant reports as 100 %), identify N (answer
    // only the next N identification requests, as a probe that drops off).
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

    std::string SFrame() const;
    std::string CoefficientText() const;  // ":M" and the fields, no CR
    std::string CombinedReply() const;    // D1 reply of the C or D variant

    // The value the library computes for a count in a range (0-based) on an
    // axis (0-based), from the coefficients the probe holds.
    double Value(int count, int range, int axis) const;
    // The smallest count whose value reaches field; 0xFFFF when none does.
    int CountFor(double field, int range, int axis) const;
    // A coefficient as an 8-character field: 0 as A, minus as B, point as D.

private:
    // A probe on automatic ranging picks, per axis, the lowest range whose
    // counts still hold the field.
    int RangeOf(double field, int axis) const;

    Kind Variant;
    // [term][segment][range][axis], all 0-based.
    double Coefficients[Terms][2][Ranges][3] = {};
    int FixedRange = -1;  // -1 automatic
    char BatteryFlag = ' ';
    std::string UnitsTag = " V ";
    double Reference = 100.0;
    int Identities = -1;  // -1: every one
};

}  // namespace emu
