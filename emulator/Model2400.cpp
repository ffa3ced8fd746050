#include "Model2400.h"

#include <cmath>

namespace emu {

namespace {
constexpr int CheckValue = 0x1D;  // ('1' + 'l') mod 32
}

Model2400::Model2400() : SerialProbeModel(2800) {}

std::size_t Model2400::CommandLength(const std::string &input) const {
    if (input.compare(0, 3, ":CH") == 0) return 3;
    return Model::CommandLength(input);
}

int Model2400::RangeOfCommand(const std::string &body) {
    if (body.size() != 5 || body.compare(0, 3, ":SR") != 0) return 0;
    const char digit = body[3];
    if (digit < '1' || digit > '4') return 0;
    const int sum = static_cast<unsigned char>(digit) + static_cast<unsigned char>(body[4]);
    return sum % 32 == CheckValue ? digit - '0' : 0;
}

void Model2400::Handle(const std::string &command, std::vector<std::string> &replies) {
    if (command == ":CH") {
        replies.push_back(":CH QL2400 " + Pad(Firmware, 6) + "\r");
        return;
    }
    const std::string body = command.substr(0, command.size() - 1);
    const std::array<double, 3> f = FieldNow();
    struct Read {
        const char *Command;
        char Axis;
    };
    static const Read reads[] = {{":OFA", 'A'}, {":OXN", 'X'}, {":OYM", 'Y'}, {":OZL", 'Z'}};
    for (const Read &read : reads) {
        if (body != read.Command) continue;
        const double value = read.Axis == 'A'   ? std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2])
                             : read.Axis == 'X' ? f[0]
                             : read.Axis == 'Y' ? f[1]
                                                : f[2];
        replies.push_back(std::string("Q") + read.Axis + ":D " + Fit(value, 5) + "\r");
        return;
    }
    const int range = RangeOfCommand(body);
    if (range == 0) return;  // a bad check letter is not answered
    RangeSetting = range;
    replies.push_back(":SR" + std::to_string(range) + "\r");
}

}  // namespace emu
