#include "Model8310.h"

#include "CoefficientField.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace emu {

namespace {
const int SegmentThreshold[Model8310::Ranges] = {550, 314, 1299, 525};
const char *const GainCodes[Model8310::Ranges] = {"00", "01", "10", "FF"};
// Full scale of each range in V/m: the field at the highest count below
// over range.
const double FullScale[Model8310::Ranges] = {5.0, 50.0, 500.0, 5000.0};
constexpr double Exponent = 0.9;

std::string Hex(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}
}  // namespace

Model8310::Model8310(Kind kind, uint32_t baud) : SerialProbeModel(baud), Variant(kind) {
    Code = "8310";
    // A gently bending curve through the range's full scale at 0xFFE; both
    // segments agree so the curve is continuous at the threshold. Each axis
    // a little different, so a mixed-up axis shows.
    for (int r = 0; r < Ranges; ++r)
        for (int a = 0; a < 3; ++a) {
            const double scale = FullScale[r] * (1.0 + 0.01 * a);
            const double c[Terms] = {0.0, scale / std::pow(OverRange - 1.0, Exponent), Exponent};
            for (int t = 0; t < Terms; ++t)
                for (int s = 0; s < 2; ++s) Coefficients[t][s][r][a] = DecodeCoefficient(EncodeCoefficient(c[t]));
        }
}

double Model8310::Value(int count, int range, int axis) const {
    if (count <= 0) return 0.0;
    const int segment = count > SegmentThreshold[range] ? 1 : 0;
    const double(&c)[Terms][2][Ranges][3] = Coefficients;
    return c[0][segment][range][axis] +
           c[1][segment][range][axis] * std::pow(double(count), c[2][segment][range][axis]);
}

int Model8310::CountFor(double field, int range, int axis) const {
    if (field <= 0.0) return 0;
    if (Value(OverRange - 1, range, axis) < field) return OverRange;
    int low = 0, high = OverRange - 1;  // Value(high) >= field
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        if (Value(mid, range, axis) >= field)
            high = mid;
        else
            low = mid;
    }
    return field - Value(low, range, axis) < Value(high, range, axis) - field ? low : high;
}

int Model8310::RangeOf(double field, int axis) const {
    if (FixedRange >= 0) return FixedRange;
    for (int r = 0; r < Ranges; ++r)
        if (CountFor(field, r, axis) < OverRange) return r;
    return Ranges - 1;
}

std::string Model8310::SFrame() const {
    const std::array<double, 3> field = FieldNow();
    std::string counts, gains;
    for (int a = 0; a < 3; ++a) {
        const int r = RangeOf(field[a], a);
        counts += Hex(CountFor(field[a], r, a), 3);
        gains += GainCodes[r];
    }
    return ":S" + counts + gains + BatteryFlag + "\r";
}

std::string Model8310::CoefficientText() const {
    // Term fastest, then axis, segment and range.
    std::string text = ":M";
    for (int r = 0; r < Ranges; ++r)
        for (int s = 0; s < 2; ++s)
            for (int a = 0; a < 3; ++a)
                for (int t = 0; t < Terms; ++t) text += EncodeCoefficient(Coefficients[t][s][r][a]);
    return text;
}

std::string Model8310::CalibratedReply() const {
    const std::array<double, 3> f = FieldNow();
    return ":D" + Fit(f[0], 5) + Fit(f[1], 5) + Fit(f[2], 5) + " \r";
}

std::size_t Model8310::CommandLength(const std::string &input) const {
    // A coefficient upload is the whole text, without a line end.
    if (input.compare(0, 2, ":L") == 0)
        return input.size() >= static_cast<std::size_t>(CoefficientTextLength) ? CoefficientTextLength : 0;
    return Model::CommandLength(input);
}

bool Model8310::Handle8310(const std::string &body, std::vector<std::string> &replies) {
    if (body == "S") {
        replies.push_back(SFrame());
    } else if (body == "M") {
        replies.push_back(CoefficientText() + "\r");
    } else if (body == "D3") {
        replies.push_back(CalibratedReply());
    } else if (body == "BP") {
        replies.push_back(":B" + Hex(Charge, 2) + "%\r");
    } else if (body == "T") {
        replies.push_back(":T " + Hex(Celsius < 0 ? 0 : Celsius * 2, 3) + "\r");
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
    } else if (body == "F2" || body == "F1") {
        // The answer still goes out at the old rate; the next command comes
        // at the new one.
        replies.push_back(":F\r");
        Rate = body == "F2" ? 19200 : 9600;
    } else {
        return false;
    }
    return true;
}

void Model8310::Handle(const std::string &command, std::vector<std::string> &replies) {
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
    Handle8310(command.substr(0, command.size() - 1), replies);
}

bool Model8310::Set(const std::string &key, const std::vector<std::string> &args) {
    if (key == "batteryflag" && args.size() == 1 && (args[0] == "F" || args[0] == "none")) {
        BatteryFlag = args[0] == "F" ? 'F' : ' ';
        return true;
    }
    if (key == "charge" && args.size() == 1) {
        char *end = nullptr;
        const long v = std::strtol(args[0].c_str(), &end, 10);
        if (args[0].empty() || *end != 0 || v < 0 || v > 255) return false;
        Charge = static_cast<int>(v);
        return true;
    }
    return SerialProbeModel::Set(key, args);
}

std::string Model8310::SettingsHelp() const {
    return SerialProbeModel::SettingsHelp() +
           "batteryflag F|none: battery failure in the S frames\n"
           "charge PERCENT: the battery charge \"BP\" reports (0 to 255)\n";
}

}  // namespace emu
