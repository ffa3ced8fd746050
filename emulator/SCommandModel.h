// What the probes answering S frames from a coefficient table have in common:
// the table [term][segment][range][axis], its text (":M" and 8-character
// fields, term fastest, then axis, segment and range), the ":L" upload of
// that text without a line end, S frames of per-axis counts and gain codes on
// automatic or fixed range, the range commands "Q" and "G", and the battery
// flag of the S frame. A family gives the shape of its table and frame and
// its rule from count to value; it answers its own commands in HandleFamily.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "SerialProbeModel.h"

namespace emu {

class SCommandModel : public SerialProbeModel {
public:
    static constexpr int Ranges = 4;
    static constexpr int Segments = 2;
    static constexpr int Axes = 3;

    struct Shape {
        int Terms;          // coefficients per curve
        int CountDigits;    // hexadecimal digits of each axis count in an S frame
        int ZeroCount;      // the count of no field; the rule gives 0 at or below it
        int OverRange;      // the count of a field the range does not hold
        bool NearestCount;  // CountFor picks the nearest count, else the smallest reaching the field
        std::array<int, Ranges> SegmentThreshold;    // counts above it are on the second segment
        std::array<const char *, Ranges> GainCodes;  // two characters per range, lowest range first
    };

    std::size_t CommandLength(const std::string &input) const override;
    void Handle(const std::string &command, std::vector<std::string> &replies) override;
    // Adds: batteryflag F|none.
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

    std::string SFrame() const;
    std::string CoefficientText() const;  // ":M" and the fields, no CR
    std::size_t CoefficientTextLength() const;

    // The value the library computes for a count in a range (0-based) on an
    // axis (0-based), from the coefficients the probe holds: the family's rule.
    virtual double Value(int count, int range, int axis) const = 0;
    // The count for field by inverting Value: the smallest count reaching it,
    // or the nearest one (Shape::NearestCount); OverRange when none holds it.
    int CountFor(double field, int range, int axis) const;

protected:
    SCommandModel(uint32_t baud, const Shape &shape);

    // A command body (without its CR) of the family's own; no reply for one
    // it does not know.
    virtual void HandleFamily(const std::string &body, std::vector<std::string> &replies) = 0;

    // [term][segment][range][axis], all 0-based.
    double &Coefficient(int term, int segment, int range, int axis);
    double Coefficient(int term, int segment, int range, int axis) const;
    // The segment of the curve a count is on.
    int SegmentOf(int count, int range) const;
    // value in digits upper-case hexadecimal digits, more when it needs them.
    static std::string Hex(int value, int digits);

    const Shape Layout;

private:
    // A probe on automatic ranging picks, per axis, the lowest range whose
    // counts still hold the field.
    int RangeOf(double field, int axis) const;
    std::size_t Index(int term, int segment, int range, int axis) const;

    std::vector<double> Coefficients;
    int FixedRange = -1;  // -1 automatic
    char BatteryFlag = ' ';
};

}  // namespace emu
