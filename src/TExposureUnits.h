// What a probe's units text measures, and frequencies as users write them:
// the inputs of an exposure assessment.
#pragma once
#include <string>

// The three quantities the exposure guidelines set reference levels for,
// numbered as the ZELX_ exposure exports number them.
enum class ExposureQuantity { E = 1, H = 2, S = 3 };

class TExposureUnits {
public:
    // The quantity a units text measures and the factor that turns a value
    // in those units into V/m, A/m or W/m2. Accepts the library's texts with
    // "2" or the superscript two (byte 0xB2, or UTF-8), and "u" or the micro
    // sign for micro. False, with a sentence naming the units, for anything
    // else (a current, a squared field, a converter count, a percentage).
    static bool Quantity(const std::string &units, ExposureQuantity &quantity, double &toSI, std::string &error);

    // The SI units text of a quantity: "V/m", "A/m", "W/m2".
    static const char *SIUnits(ExposureQuantity quantity);
    // "E", "H", "S" and the words for them.
    static const char *Symbol(ExposureQuantity quantity);
    static const char *Name(ExposureQuantity quantity);

    // A frequency in hertz from "900000000", "900e6", "900MHz", "2.45 GHz",
    // "100kHz" or "50Hz" (suffixes in any case). False, with the reason, for
    // anything else, zero or a negative value.
    static bool ParseFrequency(const std::string &text, double &hertz, std::string &error);
    // A band of frequencies "80MHz-6GHz" (each end as ParseFrequency takes
    // it; "400-2000MHz" gives the first end the second's unit), or one
    // frequency, which gives low == high. False, with the reason, for
    // anything else or a low end above the high end.
    static bool ParseFrequencyRange(const std::string &text, double &low, double &high, std::string &error);
    // A whole text as a finite decimal number, whatever the process's locale.
    static bool ParseNumber(const std::string &text, double &value);
    // "900 MHz", "2.45 GHz", "150 kHz": the shortest exact form for outputs.
    static std::string FormatFrequency(double hertz);
};
