#include "CoefficientField.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace emu {

namespace {
// Each character of text found in from becomes the one at the same place in to.
std::string Translate(std::string text, const char *from, const char *to) {
    for (char &c : text)
        if (const char *at = std::strchr(from, c); at && c != 0) c = to[at - from];
    return text;
}
}  // namespace

std::string EncodeCoefficient(double value) {
    char text[32];
    const int width = value < 0 ? 8 : 7;
    for (int decimals = 6; decimals >= 0; --decimals) {
        std::snprintf(text, sizeof text, "%0*.*f", width, decimals, value);
        if (std::string(text).size() == static_cast<std::size_t>(width)) break;
    }
    std::string field = std::string(value < 0 ? "" : "0") + text;
    field.resize(8, '0');
    return Translate(field, "0-.", "ABD");
}

double DecodeCoefficient(const std::string &field) {
    return std::strtod(Translate(field, "ABD", "0-.").c_str(), nullptr);
}

}  // namespace emu
