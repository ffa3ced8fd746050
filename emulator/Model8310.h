// The 8310 family: S frames of three hexadecimal digits per axis from a
// 72-field coefficient text whose curves are offset + multiplier * n^exponent,
// calibrated D3 readings, "BP" and "T", and the 19200 baud switch F2/F1.
#pragma once
#include <string>

#include "SCommandModel.h"

namespace emu {

class Model8310 : public SCommandModel {
public:
    enum class Kind { Calibrated, Direct, Fixed, Fast };  // ZEL-CAL, plain, MS, HS

    static constexpr int Terms = 3;
    static constexpr int Fields = 72;  // terms x axes x segments x ranges
    static constexpr int OverRange = 0xFFF;

    explicit Model8310(Kind kind, uint32_t baud = 9600);

    // Adds: charge PERCENT (what "BP" reports), d3 TEXT|auto (the D3 fields
    // verbatim, 15 characters, for replies no field value gives).
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

    std::string CalibratedReply() const;  // D3, 18 characters and CR

    // offset + multiplier * count^exponent; 0 at or below count 0.
    double Value(int count, int range, int axis) const override;

protected:
    // D3, BP, T and F2/F1.
    void HandleFamily(const std::string &body, std::vector<std::string> &replies) override;

    Kind Variant;

private:
    int Charge = 80;
    std::string CalibratedText;  // empty: computed from the field
};

}  // namespace emu
