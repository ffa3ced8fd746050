// Numbers and letters as the probes' lines and the library's texts write
// them, whatever locale the host set for its process: a point before the
// decimals and ASCII letters only.
#pragma once
#include <string>

class TNumberText {
public:
    // As printf's %.<digits>g in the "C" locale.
    static std::string General(double value, int digits);
    // As printf's %<width>.<decimals>f in the "C" locale.
    static std::string Fixed(double value, int decimals, int width = 0);
    // A..Z for a..z, every other byte unchanged (toupper maps i to I in no
    // Turkish locale, and letters above 0x7F by the locale's code page).
    static std::string UpperAscii(std::string text);
};
