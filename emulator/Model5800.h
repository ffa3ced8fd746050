// The 5800 family: S frames of four hexadecimal digits per axis, a 96-field
// coefficient text whose curves are cubics in ln(count / 32767), and, in the
// C and D variants, a combined value the probe has calibrated itself (D1).
#pragma once
#include <string>

#include "SCommandModel.h"

namespace emu {

class Model5800 : public SCommandModel {
public:
    enum class Kind { Calibrated, Combined, Direct };  // ZEL-CAL, C, D

    static constexpr int Terms = 4;
    static constexpr int Fields = 96;  // terms x axes x segments x ranges

    explicit Model5800(Kind kind);

    void Handle(const std::string &command, std::vector<std::string> &replies) override;
    // Adds: units TAG (the D variant's units tag), reference V/M (what the C
    // variant reports as 100 %), identify N (answer only the next N
    // identification requests, as a probe that drops off).
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

    std::string CombinedReply() const;  // D1 reply of the C or D variant

    // A cubic in ln(count / 32767); 0 at or below 0x7FFF.
    double Value(int count, int range, int axis) const override;

protected:
    // The wake-up of the second line and D1.
    void HandleFamily(const std::string &body, std::vector<std::string> &replies) override;

private:
    Kind Variant;
    std::string UnitsTag = " V ";
    double Reference = 100.0;
    int Identities = -1;  // -1: every one
};

}  // namespace emu
