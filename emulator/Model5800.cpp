#include "Model5800.h"

#include "CoefficientField.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace emu {

namespace {
const int SegmentThreshold[Model5800::Ranges] = {34267, 39767, 40767, 38767};
const char *const GainCodes[Model5800::Ranges] = {"00", "01", "10", "FF"};
// Full scale of each range in V/m: the field at count 0xFFFE.
const double FullScale[Model5800::Ranges] = {20.0, 60.0, 200.0, 600.0};
constexpr int Floor = 0x7FFF;
constexpr int OverRange = 0xFFFF;

std::string Hex4(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value) & 0xFFFFu);
    return text;
}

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

Model5800::Model5800(Kind kind) : SerialProbeModel(9600), Variant(kind) {
    Code = kind == Kind::Combined ? "0358" : kind == Kind::Direct ? "0258" : "0158";
    Volts = 5.6;
    // A mostly linear curve in x = ln(n / 32767) with a small cubic bend,
    // reaching the range's full scale at 0xFFFE; both segments agree, so the
    // curve is continuous at the threshold. Each axis a little different.
    const double ln2 = std::log(2.0);
    for (int r = 0; r < Ranges; ++r)
        for (int a = 0; a < 3; ++a) {
            const double scale = FullScale[r] * (1.0 + 0.01 * a);
            const double c[Terms] = {0.0, 0.9 * scale / ln2, 0.0, 0.1 * scale / (ln2 * ln2 * ln2)};
            for (int t = 0; t < Terms; ++t)
                for (int s = 0; s < 2; ++s) Coefficients[t][s][r][a] = DecodeCoefficient(EncodeCoefficient(c[t]));
        }
}

double Model5800::Value(int count, int range, int axis) const {
    if (count <= Floor) return 0.0;
    const int segment = count > SegmentThreshold[range] ? 1 : 0;
    const double x = std::log(count / 32767.0);
    const double(&c)[Terms][2][Ranges][3] = Coefficients;
    return c[0][segment][range][axis] + c[1][segment][range][axis] * x + c[2][segment][range][axis] * x * x +
           c[3][segment][range][axis] * x * x * x;
}

int Model5800::CountFor(double field, int range, int axis) const {
    if (field <= 0.0) return Floor;
    if (Value(OverRange - 1, range, axis) < field) return OverRange;
    int low = Floor, high = OverRange - 1;  // Value(high) >= field
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        if (Value(mid, range, axis) >= field)
            high = mid;
        else
            low = mid;
    }
    return high;
}

int Model5800::RangeOf(double field, int axis) const {
    if (FixedRange >= 0) return FixedRange;
    for (int r = 0; r < Ranges; ++r)
        if (CountFor(field, r, axis) < OverRange) return r;
    return Ranges - 1;
}

std::string Model5800::SFrame() const {
    const std::array<double, 3> field = FieldNow();
    std::string counts, gains;
    for (int a = 0; a < 3; ++a) {
        const int r = RangeOf(field[a], a);
        counts += Hex4(CountFor(field[a], r, a));
        gains += GainCodes[r];
    }
    return ":S" + counts + gains + BatteryFlag + "\r";
}

std::string Model5800::CoefficientText() const {
    // Term fastest, then axis, segment and range.
    std::string text = ":M";
    for (int r = 0; r < Ranges; ++r)
        for (int s = 0; s < 2; ++s)
            for (int a = 0; a < 3; ++a)
                for (int t = 0; t < Terms; ++t) text += EncodeCoefficient(Coefficients[t][s][r][a]);
    return text;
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

std::size_t Model5800::CommandLength(const std::string &input) const {
    // A coefficient upload is the whole text, without a line end.
    if (input.compare(0, 2, ":L") == 0)
        return input.size() >= static_cast<std::size_t>(CoefficientTextLength) ? CoefficientTextLength : 0;
    return Model::CommandLength(input);
}

void Model5800::Handle(const std::string &command, std::vector<std::string> &replies) {
    if (command == "I\r") {
        if (Identities == 0) return;
        if (Identities > 0) --Identities;
    }
    if (HandleShared(command, replies)) return;
    if (command.compare(0, 2, ":L") == 0) {
        std::size_t p = 2;
        for (int r = 0; r < Ranges; ++r)
            for (int s = 0; s < 2; ++s)
                for (int a = 0; a < 3; ++a)
                    for (int t = 0; t < Terms; ++t, p += 8)
                        Coefficients[t][s][r][a] = DecodeCoefficient(command.substr(p, 8));
        replies.push_back(":L\r");
        return;
    }
    const std::string body = command.substr(0, command.size() - 1);
    if (body == std::string(1, '\0')) {
        // The wake-up of the second line: echoed with N after one character.
        replies.push_back(":N\r");
    } else if (body == "S") {
        replies.push_back(SFrame());
    } else if (body == "M") {
        replies.push_back(CoefficientText() + "\r");
    } else if (body == "Q") {
        FixedRange = -1;
        replies.push_back(":Q\r");
    } else if (body.size() == 7 && body[0] == 'G') {
        for (int r = 0; r < Ranges; ++r) {
            const std::string code = GainCodes[r];
            if (body.substr(1) != code + code + code) continue;
            FixedRange = r;
            replies.push_back(":G\r");
        }
    } else if (body == "D1" && Variant != Kind::Calibrated) {
        replies.push_back(CombinedReply());
    }
}

bool Model5800::Set(const std::string &key, const std::vector<std::string> &args) {
    if (key == "batteryflag" && args.size() == 1 && (args[0] == "F" || args[0] == "none")) {
        BatteryFlag = args[0] == "F" ? 'F' : ' ';
        return true;
    }
    if (key == "units" && args.size() == 1 && args[0].size() <= 3) {
        std::string tag = args[0];
        for (char &c : tag)
            if (c == '_') c = ' ';
        UnitsTag = Pad(tag, 3);
        return true;
    }
    if (key == "reference" && args.size() == 1) {
        char *end = nullptr;
        const double v = std::strtod(args[0].c_str(), &end);
        if (args[0].empty() || *end != 0 || !(v > 0)) return false;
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
    return SerialProbeModel::Set(key, args);
}

std::string Model5800::SettingsHelp() const {
    return SerialProbeModel::SettingsHelp() +
           "batteryflag F|none: battery failure in the S frames\n"
           "units TAG: the units tag of the D1 reply (D variant), for example MW2 (blanks as _)\n"
           "reference V/M: the field the C variant reports as 100 %\n"
           "identify N: answer only the next N identification requests\n";
}

}  // namespace emu
