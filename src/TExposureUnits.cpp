#include "TExposureUnits.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace {

struct UnitsRow {
    const char *Text;  // with "2" for the superscript two and "u" for micro
    ExposureQuantity Quantity;
    double ToSI;
};

const UnitsRow UnitsTable[] = {
    {"V/m", ExposureQuantity::E, 1.0},     {"kV/m", ExposureQuantity::E, 1e3},
    {"mV/m", ExposureQuantity::E, 1e-3},   {"A/m", ExposureQuantity::H, 1.0},
    {"mA/m", ExposureQuantity::H, 1e-3},   {"uA/m", ExposureQuantity::H, 1e-6},
    {"W/m2", ExposureQuantity::S, 1.0},    {"mW/m2", ExposureQuantity::S, 1e-3},
    {"mW/cm2", ExposureQuantity::S, 10.0},  // 1 mW/cm2 = 10 W/m2
    {"uW/cm2", ExposureQuantity::S, 1e-2},
};

// The units text with the superscript two as "2" and the micro sign as "u",
// whether they came as Windows-1252 bytes or as UTF-8, and blanks dropped.
std::string Plain(const std::string &units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(units[i]);
        const unsigned char next = i + 1 < units.size() ? static_cast<unsigned char>(units[i + 1]) : 0;
        if (c == 0xC2 && (next == 0xB2 || next == 0xB5)) continue;  // UTF-8 lead byte of the two below
        if (c == 0xCE && next == 0xBC) {                            // UTF-8 Greek small mu
            out += 'u';
            ++i;
        } else if (c == 0xB2) {
            out += '2';
        } else if (c == 0xB5) {
            out += 'u';
        } else if (c != ' ' && c != '\t') {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool TExposureUnits::Quantity(const std::string &units, ExposureQuantity &quantity, double &toSI, std::string &error) {
    const std::string plain = Plain(units);
    for (const UnitsRow &row : UnitsTable)
        if (plain == row.Text) {
            quantity = row.Quantity;
            toSI = row.ToSI;
            return true;
        }
    const std::string shown = units.empty() ? std::string("(none)") : "\"" + units + "\"";
    if (plain.find(")2") != std::string::npos || EndsWith(plain, "m)2"))
        error = "the units " + shown +
                " are a squared field, not one the exposure guidelines give levels for; set the probe to V/m or A/m";
    else
        error = "the units " + shown +
                " are not a field strength or a power density (V/m, A/m, W/m2, mW/cm2 or uW/cm2 are needed)";
    return false;
}

const char *TExposureUnits::SIUnits(ExposureQuantity quantity) {
    switch (quantity) {
        case ExposureQuantity::E:
            return "V/m";
        case ExposureQuantity::H:
            return "A/m";
        default:
            return "W/m2";
    }
}

const char *TExposureUnits::Symbol(ExposureQuantity quantity) {
    return quantity == ExposureQuantity::E ? "E" : quantity == ExposureQuantity::H ? "H" : "S";
}

const char *TExposureUnits::Name(ExposureQuantity quantity) {
    switch (quantity) {
        case ExposureQuantity::E:
            return "electric field strength";
        case ExposureQuantity::H:
            return "magnetic field strength";
        default:
            return "power density";
    }
}

bool TExposureUnits::ParseFrequency(const std::string &text, double &hertz, std::string &error) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t') s += c;
    struct Suffix {
        const char *Text;
        double Scale;
    };
    static const Suffix suffixes[] = {{"ghz", 1e9}, {"mhz", 1e6}, {"khz", 1e3}, {"hz", 1.0}};
    std::string lower;
    for (char c : s) lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    double scale = 1.0;
    std::string number = s;
    for (const Suffix &suffix : suffixes)
        if (EndsWith(lower, suffix.Text)) {
            scale = suffix.Scale;
            number = s.substr(0, s.size() - std::strlen(suffix.Text));
            break;
        }
    double value = 0;
    if (!ParseNumber(number, value)) {
        error = "\"" + text + "\" is not a frequency (write it in Hz, or as 900MHz, 2.45GHz, 150kHz)";
        return false;
    }
    if (value <= 0) {
        error = "the frequency " + text + " is not above zero";
        return false;
    }
    hertz = value * scale;
    return true;
}

bool TExposureUnits::ParseFrequencyRange(const std::string &text, double &low, double &high, std::string &error) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t') s += c;
    // The dash between the ends; one after an exponent's "e" is the exponent's sign.
    std::string::size_type dash = std::string::npos;
    for (std::string::size_type i = 1; i < s.size(); ++i)
        if (s[i] == '-' && s[i - 1] != 'e' && s[i - 1] != 'E') {
            if (dash != std::string::npos) {
                error = "\"" + text + "\" is not a frequency range (write it as 80MHz-6GHz)";
                return false;
            }
            dash = i;
        }
    if (dash == std::string::npos) {
        double hertz = 0;
        if (!ParseFrequency(text, hertz, error)) return false;
        low = high = hertz;
        return true;
    }
    std::string first = s.substr(0, dash);
    const std::string second = s.substr(dash + 1);
    double bare = 0;
    if (ParseNumber(first, bare)) {
        // "400-2000MHz": the unit written once, after the second end.
        std::string::size_type unit = second.size();
        while (unit > 0 && ((second[unit - 1] >= 'A' && second[unit - 1] <= 'Z') ||
                            (second[unit - 1] >= 'a' && second[unit - 1] <= 'z')))
            --unit;
        first += second.substr(unit);
    }
    std::string why;
    double from = 0, to = 0;
    if (first.empty() || second.empty() || !ParseFrequency(first, from, why) || !ParseFrequency(second, to, why)) {
        error = "\"" + text + "\" is not a frequency range (write it as 80MHz-6GHz)" + (why.empty() ? "" : ": " + why);
        return false;
    }
    if (from > to) {
        error = "the frequency range " + text + " starts above its end (" + FormatFrequency(from) + " > " +
                FormatFrequency(to) + ")";
        return false;
    }
    low = from;
    high = to;
    return true;
}

bool TExposureUnits::ParseNumber(const std::string &text, double &value) {
    // The classic locale: a host that set another one must not change what "2.45" means.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    if (text.empty() || in.fail() || !in.eof() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

std::string TExposureUnits::FormatFrequency(double hertz) {
    const char *unit = "Hz";
    double value = hertz;
    if (hertz >= 1e9) {
        unit = "GHz";
        value = hertz / 1e9;
    } else if (hertz >= 1e6) {
        unit = "MHz";
        value = hertz / 1e6;
    } else if (hertz >= 1e3) {
        unit = "kHz";
        value = hertz / 1e3;
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(10);
    out << value << ' ' << unit;
    return out.str();
}
