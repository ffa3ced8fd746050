#include "Format.h"

#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>

#include "../common/Text.h"

namespace Exposure {

std::string Fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "-";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << v;
    return out.str();
}

std::string Value(double v) {
    if (!std::isfinite(v)) return "-";
    if (v != 0 && std::fabs(v) < 1) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(4);
        out << v;
        return out.str();
    }
    return Fixed(v, 3);
}

std::string Plain(double v) {
    if (!std::isfinite(v)) return "";
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(10);
    out << v;
    return out.str();
}

std::string When(double seconds) {
    if (!std::isfinite(seconds)) return "";
    return UtcTimestamp(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

std::string Duration(double seconds) {
    if (!std::isfinite(seconds)) return "-";
    if (seconds < 120) return Fixed(seconds, 1) + " s";
    if (seconds < 7200) return Fixed(seconds / 60, 1) + " min";
    return Fixed(seconds / 3600, 2) + " h";
}

std::string PlaneWaveNote(const ExposureLevel &level) {
    return level.PlaneWave
               ? std::string(" (plane-wave equivalent: the standard gives no ") + level.Symbol + " level in this band)"
               : std::string();
}

std::string PartialNote(const Figures &f) {
    if (std::isnan(f.Peaks.Average)) return " (nothing measured: no valid reading)";
    if (!(f.Peaks.Coverage < 1)) return std::string();
    if (f.Last - f.First < f.Level.WindowSeconds) return " (partial: the log is shorter than the averaging time)";
    return " (partial: readings failed or were missing in that window)";
}

std::string FrequencyNote(const ExposureSetting &setting) {
    if (!setting.Range()) return setting.FrequencyText;
    return setting.FrequencyText + " (a band: the lowest level over it applies, at the frequency each source names)";
}

std::string VerdictText(const Verdict &v, bool withBounds) {
    std::string text = v.Words + " (ILAC-G8: " + v.Guidance + ")";
    if (v.OverRange) text += ", readings over the probe's range: the field may be higher than read";
    if (withBounds && v.Statement != ZELX_STATEMENT_NOT_DECIDED)
        text += ", bounds " + Fixed(v.Lower, 1) + " to " + Fixed(v.Upper, 1) + " % of the level";
    return text;
}

std::string HoldNote(const Figures &f) {
    if (f.HoldGaps == 0 && f.Restarts == 0) return std::string();
    std::string text = std::to_string(f.HoldGaps) + (f.HoldGaps == 1 ? " gap" : " gaps") +
                       " where no reading came for longer than one holds";
    if (f.Restarts)
        text += ", " + std::to_string(f.Restarts) + (f.Restarts == 1 ? " restart" : " restarts") + " of the log";
    return text;
}

std::string ReadingsNote(const Figures &f) {
    std::string text;
    if (f.NoValue) text += ", " + std::to_string(f.NoValue) + " of them with no value that is a field";
    if (f.OverRange) text += ", " + std::to_string(f.OverRange) + " over the probe's range";
    return text;
}

std::string Beside(double percent, double limit) {
    std::string text = Fixed(percent, 1);
    if (!std::isfinite(percent) || !std::isfinite(limit)) return text;
    const bool above = percent > limit;
    for (int decimals = 1; decimals < 6; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        if ((std::round(percent * scale) / scale > limit) == above) break;
        text = Fixed(percent, decimals + 1);
    }
    return text;
}

std::string Joined(const std::vector<std::string> &items, const char *separator) {
    std::string out;
    for (const std::string &item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

}  // namespace Exposure
