#include "CoefficientField.h"

#include <cstring>

#include "NumberText.h"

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
    std::string text;
    const int width = value < 0 ? 8 : 7;
    for (int decimals = 6; decimals >= 0; --decimals) {
        text = FixedText(value, width, decimals, true);
        if (text.size() == static_cast<std::size_t>(width)) break;
    }
    std::string field = std::string(value < 0 ? "" : "0") + text;
    field.resize(8, '0');
    return Translate(field, "0-.", "ABD");
}

double DecodeCoefficient(const std::string &field) {
    return LeadingNumber(Translate(field, "ABD", "0-."));
}

}  // namespace emu
