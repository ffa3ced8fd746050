#include "TNumberText.h"

#include <charconv>

namespace {
std::string Padded(const char *begin, const char *end, int width) {
    std::string text(begin, end);
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}
}  // namespace

std::string TNumberText::General(double value, int digits) {
    char buffer[64];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string();
}

std::string TNumberText::Fixed(double value, int decimals, int width) {
    char buffer[400];  // the largest double written out in full
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? Padded(buffer, r.ptr, width) : std::string();
}

std::string TNumberText::UpperAscii(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}
