// Texts the command's outputs share: the library's 8-bit texts as UTF-8, and
// the CSV fields of `read --csv`, which the monitor's log repeats.
#pragma once
#include <cstdint>
#include <string>

// Windows-1252 as UTF-8, for terminals and JSON.
std::string AnsiToUtf8(const std::string &ansi);
// "2026-01-02T03:04:05.678Z" for milliseconds since the epoch.
std::string UtcTimestamp(std::int64_t msSinceEpoch);
// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string &text);
// Without blanks, tabs and line ends at either end.
std::string Trim(const std::string &s);
// One number in a printf format.
std::string Number(double v, const char *format);
// A field value for a person: three decimals for ordinary fields,
// significant digits for small ones (power densities in mW/cm2 are often far
// below 1).
std::string Reading(double v);
// The reverse of UtcTimestamp: seconds since the epoch (with the fraction)
// of "2026-01-02T03:04:05.678Z", also without the fraction or the "Z" and
// with a space for the "T". False for anything else.
bool ParseUtcTimestamp(const std::string &text, double &secondsSinceEpoch);
// The text itself when it is valid UTF-8, else read as Windows-1252.
std::string AsUtf8(const std::string &text);
