// How the exposure writers put figures into words, the same in every output
// and every locale.
#pragma once
#include <string>
#include <vector>

#include "Assessment.h"

namespace Exposure {

// v with that many decimals; "-" for no value.
std::string Fixed(double v, int decimals);
// Four significant digits at least, three decimals for ordinary fields.
std::string Value(double v);
// Ten significant digits, for machines; empty for no value.
std::string Plain(double v);
// The UTC time of seconds since the epoch; empty for none.
std::string When(double seconds);
// Seconds, minutes or hours, whichever reads best.
std::string Duration(double seconds);
// What a plane-wave equivalent level says of itself; empty for the others.
std::string PlaneWaveNote(const ExposureLevel &level);
// Why the maximum average is partial, if it is.
std::string PartialNote(const Figures &f);
// "80MHz-6GHz (the strictest level of the range applies: see each source)", or the frequency as given.
std::string FrequencyNote(const ExposureSetting &setting);
// "within (ILAC-G8: pass)", with the bounds in percent of the level where an uncertainty was given.
std::string VerdictText(const Verdict &v, bool withBounds);
// Why some time is not covered, beyond failed readings; empty when nothing is.
std::string HoldNote(const Figures &f);
std::string Joined(const std::vector<std::string> &items, const char *separator);
// A percent beside the limit it is decided against: one decimal, or as many
// more (up to 6) as keep the figure on the limit's side the value lies on, so
// that no "exceeds" rests on a printed 100.0 % of a limit of 100.
std::string Beside(double percent, double limit);
// After the count of failed readings: ", 3 of them with no value that is a field, 12 over the probe's range",
// or empty.
std::string ReadingsNote(const Figures &f);

}  // namespace Exposure
