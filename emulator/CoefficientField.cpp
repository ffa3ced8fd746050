#include "CoefficientField.h"

#include <cstdio>
#include <cstdlib>

namespace emu {

std::string EncodeCoefficient(double value) {
    char text[32];
    const int width = value < 0 ? 8 : 7;
    for (int decimals = 6; decimals >= 0; --decimals) {
        std::snprintf(text, sizeof text, "%0*.*f", width, decimals, value);
        if (std::string(text).size() == static_cast<std::size_t>(width)) break;
    }
    std::string field = std::string(value < 0 ? "" : "0") + text;
    field.resize(8, '0');
    for (char &c : field) {
        if (c == '0')
            c = 'A';
        else if (c == '-')
            c = 'B';
        else if (c == '.')
            c = 'D';
    }
    return field;
}

double DecodeCoefficient(const std::string &field) {
    std::string text = field;
    for (char &c : text) {
        if (c == 'A')
            c = '0';
        else if (c == 'B')
            c = '-';
        else if (c == 'D')
            c = '.';
    }
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace emu
