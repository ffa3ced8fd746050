// Decimal numbers as the emulated probes read and write them, with a point
// whatever locale the process runs in.
#pragma once
#include <string>

namespace emu {

// The whole text as a finite decimal number ("12.5", "-0.25", "1e3").
bool ParseNumber(const std::string &text, double &value);
// The leading decimal number of text, 0 when there is none.
double LeadingNumber(const std::string &text);
// As printf's %<width>.<decimals>f, or %0<width>.<decimals>f with zeros.
std::string FixedText(double value, int width, int decimals, bool zeros = false);

}  // namespace emu
