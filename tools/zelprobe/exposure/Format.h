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

}  // namespace Exposure
