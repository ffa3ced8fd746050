/*
 * Converts texts, times and numbers for output, and timestamps back into seconds, without keeping
 * state between calls. AsUtf8 falls back on AnsiToUtf8, and Reading picks a format for Number. The
 * two timestamp functions do their own calendar arithmetic with years that begin on 1 March, which
 * puts the leap day at the end of a year.
 */
#include "Text.h"

#include <cmath>
#include <cstdio>

std::string AnsiToUtf8(const std::string &ansi) {
    // Windows-1252 agrees with Latin-1 from 0xA0 up, where the library's
    // units texts put their superscript two; 0x80..0x9F never occur in them.
    std::string out;
    for (unsigned char c : ansi) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= 0xA0) {
            // The top two bits go into the first byte and the low six into the second: 0xB2, the
            // superscript two, becomes 0xC2 0xB2.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

std::string UtcTimestamp(std::int64_t ms) {
    // The civil date of a day count, without gmtime: its static result is
    // shared by every thread that formats a time.
    std::int64_t seconds = ms / 1000, milli = ms % 1000;
    // Division truncates towards zero, so times before 1970 leave negative remainders: -1 ms gives
    // second 0 and milli -1, put right here to second -1 and milli 999. The days below need the
    // same step.
    if (milli < 0) {
        milli += 1000;
        --seconds;
    }
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;  // from 1970-01-01 to 0000-03-01
    // An era is 400 years or 146097 days; taking off 146096 first makes the division round down
    // for negative days.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March and 10 is January, which belongs to the next calendar year. Day 306 gives
    // 1532 / 153 = 10, so January, and 306 - 1532 / 5 + 1 = 1, the first.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60),
                  static_cast<int>(milli));
    return text;
}

std::string CsvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    // Quotes inside the field are doubled: a"b comes out as "a""b".
    for (char c : text) out += (c == '"') ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string Trim(const std::string &s) {
    const char *blanks = " \t\r\n";
    std::string::size_type a = s.find_first_not_of(blanks);
    // Without this return, substr would throw on a text of blanks only.
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

std::string Number(double v, const char *format) {
    // format must take exactly one double; a result over 63 characters is cut short.
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string Reading(double v) {
    // 12.3456 gives "12.346" and 0.01234567 gives "0.01235"; zero is sent to the first format to
    // read "0.000".
    return Number(v, (std::fabs(v) >= 1.0 || v == 0.0) ? "%.3f" : "%.4g");
}

bool ParseUtcTimestamp(const std::string &text, double &seconds) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int used = 0;
    // %n stores the characters consumed without adding to the result of 7. Requiring 19 of them
    // refuses short forms such as "2026-1-2T3:4:5", which the %d fields alone would accept.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour, &minute,
                    &second, &used) != 7 ||
        used != 19 || (separator != 'T' && separator != ' '))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    double fraction = 0;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        ++at;
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
            fraction += (text[at] - '0') * scale;
    }
    if (at < text.size() && text[at] == 'Z') ++at;
    if (at != text.size()) return false;
    // Days since 1970-01-01 of a proleptic Gregorian date (the civil-from-days inverse).
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // For 1970-01-01, y is 1969, era 4, yoe 369 and doy 1532 / 5 = 306; doe is then 135080, and 4
    // * 146097 + 135080 - 719468 = 0 days.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    seconds = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) + fraction;
    return true;
}

std::string AsUtf8(const std::string &text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the sequence's length; 0 marks a byte that cannot
        // start one. A single bad sequence sends the whole text, not just that part, through
        // AnsiToUtf8.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return AnsiToUtf8(text);
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return AnsiToUtf8(text);
        i += length;
    }
    return text;
}
