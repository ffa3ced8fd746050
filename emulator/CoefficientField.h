// The 8-character coefficient field as probes hold it: a decimal number with
// A for the digit 0, B for the minus sign and D for the decimal point.
#pragma once
#include <string>

namespace emu {

// Seven characters of number after an "A", or eight with the minus sign, as
// a coefficient file line becomes a field.
std::string EncodeCoefficient(double value);
double DecodeCoefficient(const std::string &field);

}  // namespace emu
