#include "SCommandModel.h"

#include "CoefficientField.h"

#include <cstdio>

namespace emu {

SCommandModel::SCommandModel(uint32_t baud, const Shape &shape)
    : SerialProbeModel(baud),
      Layout(shape),
      Coefficients(static_cast<std::size_t>(shape.Terms) * Segments * Ranges * Axes, 0.0) {}

std::size_t SCommandModel::Index(int term, int segment, int range, int axis) const {
    return ((static_cast<std::size_t>(term) * Segments + segment) * Ranges + range) * Axes + axis;
}

double &SCommandModel::Coefficient(int term, int segment, int range, int axis) {
    return Coefficients[Index(term, segment, range, axis)];
}

double SCommandModel::Coefficient(int term, int segment, int range, int axis) const {
    return Coefficients[Index(term, segment, range, axis)];
}

int SCommandModel::SegmentOf(int count, int range) const {
    return count > Layout.SegmentThreshold[range] ? 1 : 0;
}

std::string SCommandModel::Hex(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

int SCommandModel::CountFor(double field, int range, int axis) const {
    if (field <= 0.0) return Layout.ZeroCount;
    if (Value(Layout.OverRange - 1, range, axis) < field) return Layout.OverRange;
    int low = Layout.ZeroCount, high = Layout.OverRange - 1;  // Value(high) >= field
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        if (Value(mid, range, axis) >= field)
            high = mid;
        else
            low = mid;
    }
    if (!Layout.NearestCount) return high;
    return field - Value(low, range, axis) < Value(high, range, axis) - field ? low : high;
}

int SCommandModel::RangeOf(double field, int axis) const {
    if (FixedRange >= 0) return FixedRange;
    for (int r = 0; r < Ranges; ++r)
        if (CountFor(field, r, axis) < Layout.OverRange) return r;
    return Ranges - 1;
}

std::string SCommandModel::SFrame() const {
    const std::array<double, 3> field = FieldNow();
    std::string counts, gains;
    for (int a = 0; a < Axes; ++a) {
        const int r = RangeOf(field[a], a);
        counts += Hex(CountFor(field[a], r, a), Layout.CountDigits);
        gains += Layout.GainCodes[r];
    }
    return ":S" + counts + gains + BatteryFlag + "\r";
}

std::string SCommandModel::CoefficientText() const {
    // Term fastest, then axis, segment and range.
    std::string text = ":M";
    for (int r = 0; r < Ranges; ++r)
        for (int s = 0; s < Segments; ++s)
            for (int a = 0; a < Axes; ++a)
                for (int t = 0; t < Layout.Terms; ++t) text += EncodeCoefficient(Coefficient(t, s, r, a));
    return text;
}

std::size_t SCommandModel::CoefficientTextLength() const {
    return 2 + 8 * Coefficients.size();
}

std::size_t SCommandModel::CommandLength(const std::string &input) const {
    // A coefficient upload is the whole text, without a line end.
    if (input.compare(0, 2, ":L") == 0) return input.size() >= CoefficientTextLength() ? CoefficientTextLength() : 0;
    return Model::CommandLength(input);
}

void SCommandModel::Handle(const std::string &command, std::vector<std::string> &replies) {
    if (HandleShared(command, replies)) return;
    if (command.compare(0, 2, ":L") == 0) {
        std::size_t p = 2;
        for (int r = 0; r < Ranges; ++r)
            for (int s = 0; s < Segments; ++s)
                for (int a = 0; a < Axes; ++a)
                    for (int t = 0; t < Layout.Terms; ++t, p += 8)
                        Coefficient(t, s, r, a) = DecodeCoefficient(command.substr(p, 8));
        replies.push_back(":L\r");
        return;
    }
    const std::string body = command.substr(0, command.size() - 1);
    if (body == "S") {
        replies.push_back(SFrame());
    } else if (body == "M") {
        replies.push_back(CoefficientText() + "\r");
    } else if (body == "Q") {
        FixedRange = -1;
        replies.push_back(":Q\r");
    } else if (body.size() == 7 && body[0] == 'G') {
        for (int r = 0; r < Ranges; ++r) {
            const std::string code = Layout.GainCodes[r];
            if (body.substr(1) != code + code + code) continue;
            FixedRange = r;
            replies.push_back(":G\r");
        }
    } else {
        HandleFamily(body, replies);
    }
}

bool SCommandModel::Set(const std::string &key, const std::vector<std::string> &args) {
    if (key == "batteryflag" && args.size() == 1 && (args[0] == "F" || args[0] == "none")) {
        BatteryFlag = args[0] == "F" ? 'F' : ' ';
        return true;
    }
    return SerialProbeModel::Set(key, args);
}

std::string SCommandModel::SettingsHelp() const {
    return SerialProbeModel::SettingsHelp() + "batteryflag F|none: battery failure in the S frames\n";
}

}  // namespace emu
