#include "Model5800.h"

#include <cmath>
#include <cstdlib>

#include "CoefficientField.h"
#include "NumberText.h"

namespace emu {

static_assert(Model5800::Fields ==
                  Model5800::Terms * SCommandModel::Segments * SCommandModel::Ranges * SCommandModel::Axes,
              "fields of the coefficient text");

namespace {
constexpr int Floor = 0x7FFF;
const SCommandModel::Shape Shape5800 = {
    Model5800::Terms, 4, Floor, 0xFFFF, false, {{34267, 39767, 40767, 38767}}, {{"00", "01", "10", "FF"}}};
// Full scale of each range in V/m: the field at count 0xFFFE.
const double FullScale[SCommandModel::Ranges] = {20.0, 60.0, 200.0, 600.0};

// The D variant's units tags and how each is derived from the field strength.
struct TagRule {
    const char *Tag;
    double (*Convert)(double volts);
};
constexpr double Impedance = 376.73;
const TagRule TagRules[] = {
    {" V ", [](double e) { return e; }},
    {" V2", [](double e) { return e * e; }},
    {"MW2", [](double e) { return e * e / 3770.0; }},
    {" W2", [](double e) { return e * e / Impedance; }},
    {"UW2", [](double e) { return e * e / 3770.0 * 1000.0; }},
    {" A ", [](double e) { return e / Impedance; }},
    {"MA ", [](double e) { return e / Impedance * 1000.0; }},
    {"MA2", [](double e) { return e * e / (Impedance * Impedance) * 1000.0; }},
};
}  // namespace

Model5800::Model5800(Kind kind) : SCommandModel(9600, Shape5800), Variant(kind) {
    Code = kind == Kind::Combined ? "0358" : kind == Kind::Direct ? "0258" : "0158";
    Volts = 5.6;
    // A mostly linear curve in x = ln(n / 32767) with a small cubic bend,
    // reaching the range's full scale at 0xFFFE; both segments agree, so the
    // curve is continuous at the threshold. Each axis a little different.
    const double ln2 = std::log(2.0);
    for (int r = 0; r < Ranges; ++r)
        for (int a = 0; a < Axes; ++a) {
            const double scale = FullScale[r] * (1.0 + 0.01 * a);
            const double c[Terms] = {0.0, 0.9 * scale / ln2, 0.0, 0.1 * scale / (ln2 * ln2 * ln2)};
            for (int t = 0; t < Terms; ++t)
                for (int s = 0; s < Segments; ++s) Coefficient(t, s, r, a) = DecodeCoefficient(EncodeCoefficient(c[t]));
        }
}

double Model5800::Value(int count, int range, int axis) const {
    if (count <= Floor) return 0.0;
    const int s = SegmentOf(count, range);
    const double x = std::log(count / 32767.0);
    return Coefficient(0, s, range, axis) + Coefficient(1, s, range, axis) * x +
           Coefficient(2, s, range, axis) * x * x + Coefficient(3, s, range, axis) * x * x * x;
}

std::string Model5800::CombinedReply() const {
    const std::array<double, 3> f = FieldNow();
    const double combined = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (Variant == Kind::Combined) return ":D" + Fit(combined / Reference * 100.0, 4) + "\r";
    double shown = combined;
    for (const TagRule &rule : TagRules)
        if (UnitsTag == rule.Tag) shown = rule.Convert(combined);
    return ":D" + Fit(shown, 5) + Pad(UnitsTag, 3) + "\r";
}

void Model5800::Handle(const std::string &command, std::vector<std::string> &replies) {
    if (command == "I\r") {
        if (Identities == 0) return;
        if (Identities > 0) --Identities;
    }
    SCommandModel::Handle(command, replies);
}

void Model5800::HandleFamily(const std::string &body, std::vector<std::string> &replies) {
    if (body == std::string(1, '\0')) {
        // The wake-up of the second line: echoed with N after one character.
        replies.push_back(":N\r");
    } else if (body == "D1" && Variant != Kind::Calibrated) {
        replies.push_back(CombinedReply());
    }
}

bool Model5800::Set(const std::string &key, const std::vector<std::string> &args) {
    if (key == "units" && args.size() == 1 && args[0].size() <= 3) {
        std::string tag = args[0];
        for (char &c : tag)
            if (c == '_') c = ' ';
        UnitsTag = Pad(tag, 3);
        return true;
    }
    if (key == "reference" && args.size() == 1) {
        double v = 0;
        if (!ParseNumber(args[0], v) || !(v > 0)) return false;
        Reference = v;
        return true;
    }
    if (key == "identify" && args.size() == 1) {
        char *end = nullptr;
        const long n = std::strtol(args[0].c_str(), &end, 10);
        if (args[0].empty() || *end != 0 || n < 0) return false;
        Identities = static_cast<int>(n);
        return true;
    }
    return SCommandModel::Set(key, args);
}

std::string Model5800::SettingsHelp() const {
    return SCommandModel::SettingsHelp() +
           "units TAG: the units tag of the D1 reply (D variant), for example MW2 (blanks as _)\n"
           "reference V/M: the field the C variant reports as 100 %\n"
           "identify N: answer only the next N identification requests\n";
}

}  // namespace emu
