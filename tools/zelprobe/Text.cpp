#include "Text.h"

#include <cmath>
#include <cstdio>
#include <ctime>

std::string AnsiToUtf8(const std::string &ansi) {
    // Windows-1252 agrees with Latin-1 from 0xA0 up, where the library's
    // units texts put their superscript two; 0x80..0x9F never occur in them.
    std::string out;
    for (unsigned char c : ansi) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= 0xA0) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

std::string UtcTimestamp(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    if (std::tm *utc = std::gmtime(&seconds)) parts = *utc;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

std::string CsvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += (c == '"') ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Trim(const std::string &s) {
    const char *blanks = " \t\r\n";
    std::string::size_type a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

std::string Number(double v, const char *format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string Reading(double v) {
    return Number(v, (std::fabs(v) >= 1.0 || v == 0.0) ? "%.3f" : "%.4g");
}
