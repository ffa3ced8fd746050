#include "Model8310.h"

#include "CoefficientField.h"

#include <cmath>
#include <cstdlib>

namespace emu {

static_assert(Model8310::Fields ==
                  Model8310::Terms * SCommandModel::Segments * SCommandModel::Ranges * SCommandModel::Axes,
              "fields of the coefficient text");

namespace {
const SCommandModel::Shape Shape8310 = {
    Model8310::Terms, 3, 0, Model8310::OverRange, true, {{550, 314, 1299, 525}}, {{"00", "01", "10", "FF"}}};
// Full scale of each range in V/m: the field at the highest count below
// over range.
const double FullScale[SCommandModel::Ranges] = {5.0, 50.0, 500.0, 5000.0};
constexpr double Exponent = 0.9;
}  // namespace

Model8310::Model8310(Kind kind, uint32_t baud) : SCommandModel(baud, Shape8310), Variant(kind) {
    Code = "8310";
    // A gently bending curve through the range's full scale at 0xFFE; both
    // segments agree so the curve is continuous at the threshold. Each axis
    // a little different, so a mixed-up axis shows.
    for (int r = 0; r < Ranges; ++r)
        for (int a = 0; a < Axes; ++a) {
            const double scale = FullScale[r] * (1.0 + 0.01 * a);
            const double c[Terms] = {0.0, scale / std::pow(OverRange - 1.0, Exponent), Exponent};
            for (int t = 0; t < Terms; ++t)
                for (int s = 0; s < Segments; ++s) Coefficient(t, s, r, a) = DecodeCoefficient(EncodeCoefficient(c[t]));
        }
}

double Model8310::Value(int count, int range, int axis) const {
    if (count <= 0) return 0.0;
    const int s = SegmentOf(count, range);
    return Coefficient(0, s, range, axis) +
           Coefficient(1, s, range, axis) * std::pow(double(count), Coefficient(2, s, range, axis));
}

std::string Model8310::CalibratedReply() const {
    if (!CalibratedText.empty()) return ":D" + CalibratedText + " \r";
    const std::array<double, 3> f = FieldNow();
    return ":D" + Fit(f[0], 5) + Fit(f[1], 5) + Fit(f[2], 5) + " \r";
}

void Model8310::HandleFamily(const std::string &body, std::vector<std::string> &replies) {
    if (body == "D3") {
        replies.push_back(CalibratedReply());
    } else if (body == "BP") {
        replies.push_back(":B" + Hex(Charge, 2) + "%\r");
    } else if (body == "T") {
        replies.push_back(":T " + Hex(Celsius < 0 ? 0 : Celsius * 2, 3) + "\r");
    } else if (body == "F2" || body == "F1") {
        // The answer still goes out at the old rate; the next command comes
        // at the new one.
        replies.push_back(":F\r");
        Rate = body == "F2" ? 19200 : 9600;
    }
}

bool Model8310::Set(const std::string &key, const std::vector<std::string> &args) {
    if (key == "charge" && args.size() == 1) {
        char *end = nullptr;
        const long v = std::strtol(args[0].c_str(), &end, 10);
        if (args[0].empty() || *end != 0 || v < 0 || v > 255) return false;
        Charge = static_cast<int>(v);
        return true;
    }
    if (key == "d3" && args.size() == 1 && (args[0] == "auto" || args[0].size() == 15)) {
        CalibratedText = args[0] == "auto" ? std::string() : args[0];
        return true;
    }
    return SCommandModel::Set(key, args);
}

std::string Model8310::SettingsHelp() const {
    return SCommandModel::SettingsHelp() + "charge PERCENT: the battery charge \"BP\" reports (0 to 255)\n"
                                       "d3 TEXT|auto: the three 5-character fields of the D3 reply as given, or from the field\n";
}

}  // namespace emu
