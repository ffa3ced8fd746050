#include "NumberText.h"

#include <charconv>
#include <cmath>

namespace emu {

namespace {
// from_chars takes no plus sign; the control language does.
const char *SkipPlus(const char *begin, const char *end) {
    return begin != end && *begin == '+' ? begin + 1 : begin;
}
}  // namespace

bool ParseNumber(const std::string &text, double &value) {
    const char *end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(SkipPlus(text.data(), end), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

double LeadingNumber(const std::string &text) {
    double value = 0;
    const char *end = text.data() + text.size();
    if (std::from_chars(SkipPlus(text.data(), end), end, value).ec != std::errc()) return 0;
    return value;
}

std::string FixedText(double value, int width, int decimals, bool zeros) {
    char buffer[400];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text = r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string();
    if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
        const std::size_t fill = static_cast<std::size_t>(width) - text.size();
        text.insert(zeros && !text.empty() && text[0] == '-' ? 1 : 0, fill, zeros ? '0' : ' ');
    }
    return text;
}

}  // namespace emu
