#include "TReferenceLevels.h"

#include <algorithm>
#include <cmath>
#include <sstream>

// The two tables of data/, compiled in by the build.
extern const unsigned char ExposureStandardsCsv[];
extern const unsigned char ReferenceLevelsCsv[];

namespace {

constexpr double Pi = 3.14159265358979323846;
// The impedance of free space for plane-wave equivalents, as the guidelines take it.
constexpr double FreeSpaceOhms = 120.0 * Pi;

std::string Trim(const std::string &s) {
    const char *blanks = " \t\r\n";
    const std::string::size_type a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// The table's lines as fields: "#" lines and blank lines skipped, fields
// split at commas outside double quotes ("" inside quotes is one quote).
struct CsvLine {
    int Number;
    std::vector<std::string> Fields;
};

std::vector<CsvLine> ReadCsv(const std::string &text) {
    std::vector<CsvLine> lines;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        CsvLine out{number, {}};
        std::string field;
        bool quoted = false;
        for (std::size_t i = 0; i < trimmed.size(); ++i) {
            const char c = trimmed[i];
            if (quoted) {
                if (c == '"' && i + 1 < trimmed.size() && trimmed[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    field += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                out.Fields.push_back(Trim(field));
                field.clear();
            } else {
                field += c;
            }
        }
        out.Fields.push_back(Trim(field));
        lines.push_back(out);
    }
    return lines;
}

std::string Text(const unsigned char *bytes) {
    return reinterpret_cast<const char *>(bytes);
}

// The hertz per unit of a row's frequencies.
bool UnitScale(const std::string &unit, double &scale) {
    if (unit == "kHz")
        scale = 1e3;
    else if (unit == "MHz")
        scale = 1e6;
    else if (unit == "GHz")
        scale = 1e9;
    else
        return false;
    return true;
}

}  // namespace

double TReferenceLevels::Term::At(double f) const {
    return Power == 0 ? Coefficient : Coefficient * std::pow(f, Power);
}

// "87", "0.73/f", "87/f^0.5", "1.375*f^0.5", "f/200", "f": Coefficient * f^Power.
bool TReferenceLevels::ParseTerm(const std::string &text, Term &term) {
    term = Term();
    if (text == "NA") return true;
    const std::string::size_type f = text.find('f');
    if (f == std::string::npos) {
        term.Given = TExposureUnits::ParseNumber(text, term.Coefficient);
        return term.Given && term.Coefficient > 0;
    }
    double power = 1;
    const std::string after = text.substr(f + 1);
    std::string before = text.substr(0, f);
    if (!after.empty() && after[0] == '^') {
        if (!TExposureUnits::ParseNumber(after.substr(1), power)) return false;
    } else if (!after.empty() && after[0] == '/') {
        // f/C
        double divisor = 0;
        if (!before.empty() || !TExposureUnits::ParseNumber(after.substr(1), divisor) || divisor <= 0) return false;
        term = {true, 1.0 / divisor, 1.0};
        return true;
    } else if (!after.empty()) {
        return false;
    }
    double coefficient = 1;
    if (!before.empty()) {
        const char op = before.back();
        if (op != '*' && op != '/') return false;
        if (!TExposureUnits::ParseNumber(before.substr(0, before.size() - 1), coefficient) || coefficient <= 0)
            return false;
        if (op == '/') power = -power;
    }
    term = {true, coefficient, power};
    return true;
}

const TReferenceLevels &TReferenceLevels::Builtin() {
    static const TReferenceLevels table(Text(ExposureStandardsCsv), Text(ReferenceLevelsCsv));
    return table;
}

TReferenceLevels::TReferenceLevels(const std::string &standardsCsv, const std::string &levelsCsv) {
    auto fault = [this](const char *table, int line, const std::string &what) {
        if (Error.empty()) Error = std::string(table) + ", line " + std::to_string(line) + ": " + what;
    };
    bool header = true;
    for (const CsvLine &line : ReadCsv(standardsCsv)) {
        if (header) {
            header = false;
            continue;
        }
        if (line.Fields.size() != 2 || line.Fields[0].empty()) {
            fault("exposure-standards.csv", line.Number, "expected id,title");
            continue;
        }
        StandardList.push_back({line.Fields[0], line.Fields[1]});
    }
    header = true;
    for (const CsvLine &line : ReadCsv(levelsCsv)) {
        if (header) {
            header = false;
            continue;
        }
        const std::vector<std::string> &f = line.Fields;
        if (f.size() != 10) {
            fault("reference-levels.csv", line.Number, "expected 10 fields");
            continue;
        }
        Row row;
        row.Standard = f[0];
        if (!FindStandard(row.Standard)) fault("reference-levels.csv", line.Number, "unknown standard " + f[0]);
        std::string from = f[1], to = f[2];
        if (!from.empty() && from[0] == '>') {
            row.FromIncluded = false;
            from.erase(0, 1);
        }
        if (!to.empty() && to[0] == '<') {
            row.ToIncluded = false;
            to.erase(0, 1);
        }
        row.UnitName = f[3];
        double lo = 0, hi = 0;
        if (!UnitScale(f[3], row.Unit) || !TExposureUnits::ParseNumber(from, lo) ||
            !TExposureUnits::ParseNumber(to, hi) || lo <= 0 || hi < lo) {
            fault("reference-levels.csv", line.Number, "a band needs from <= to and a unit kHz, MHz or GHz");
            continue;
        }
        row.From = lo * row.Unit;
        row.To = hi * row.Unit;
        row.Band = f[1] + "-" + f[2] + " " + f[3];
        for (int q = 0; q < 3; ++q)
            if (!ParseTerm(f[4 + q], row.Field[q])) fault("reference-levels.csv", line.Number, "bad value " + f[4 + q]);
        if (f[7] == "W/m2")
            row.SScale = 1.0;
        else if (f[7] == "mW/cm2")
            row.SScale = 10.0;
        else
            fault("reference-levels.csv", line.Number, "s_units must be W/m2 or mW/cm2");
        if (!ParseTerm(f[8], row.Minutes) || !row.Minutes.Given)
            fault("reference-levels.csv", line.Number, "bad averaging time " + f[8]);
        row.Source = f[9];
        Rows.push_back(row);
    }
    if (StandardList.empty() || Rows.empty()) fault("reference-levels.csv", 0, "no rows");
}

const TExposureStandard *TReferenceLevels::FindStandard(const std::string &id) const {
    for (const TExposureStandard &s : StandardList)
        if (s.Id == id) return &s;
    return nullptr;
}

bool TReferenceLevels::Value(const Row &row, ExposureQuantity quantity, double hertz, TReferenceLevel &level) const {
    const double f = hertz / row.Unit;
    const int q = static_cast<int>(quantity) - 1;
    auto given = [&](int i) {
        double v = row.Field[i].At(f);
        return i == 2 ? v * row.SScale : v;
    };
    level = TReferenceLevel();
    if (row.Field[q].Given) {
        level.Value = given(q);
        level.From = quantity;
    } else if (quantity != ExposureQuantity::S && row.Field[2].Given) {
        const double s = given(2);
        level.Value = quantity == ExposureQuantity::E ? std::sqrt(s * FreeSpaceOhms) : std::sqrt(s / FreeSpaceOhms);
        level.PlaneWave = true;
        level.From = ExposureQuantity::S;
    } else if (quantity == ExposureQuantity::S && row.Field[0].Given) {
        const double e = given(0);
        level.Value = e * e / FreeSpaceOhms;
        level.PlaneWave = true;
        level.From = ExposureQuantity::E;
    } else {
        return false;
    }
    level.AveragingSeconds = 60.0 * row.Minutes.At(f);
    level.Band = row.Band;
    level.Source = row.Source;
    return true;
}

bool TReferenceLevels::Checked(const std::string &standard, ExposureQuantity quantity, std::string &error) const {
    if (!Error.empty()) {
        error = "the reference-level table is damaged: " + Error;
        return false;
    }
    if (!FindStandard(standard)) {
        error = "no exposure standard \"" + standard + "\" (known: ";
        for (std::size_t i = 0; i < StandardList.size(); ++i) error += (i ? ", " : "") + StandardList[i].Id;
        error += ")";
        return false;
    }
    if (quantity != ExposureQuantity::E && quantity != ExposureQuantity::H && quantity != ExposureQuantity::S) {
        error = "no such quantity (1 E, 2 H, 3 S)";
        return false;
    }
    return true;
}

bool TReferenceLevels::Find(const std::string &standard, ExposureQuantity quantity, double hertz,
                            TReferenceLevel &level, std::string &error) const {
    if (!Checked(standard, quantity, error)) return false;
    if (!std::isfinite(hertz) || hertz <= 0) {
        error = "the frequency must be a number of hertz above zero";
        return false;
    }
    bool inBand = false, found = false;
    for (const Row &row : Rows) {
        if (row.Standard != standard) continue;
        // Edges compared with a relative tolerance: "900MHz" and 9e8 are the same frequency.
        const double slack = 1e-9 * hertz;
        const bool aboveFrom = row.FromIncluded ? hertz >= row.From - slack : hertz > row.From + slack;
        const bool belowTo = row.ToIncluded ? hertz <= row.To + slack : hertz < row.To - slack;
        if (!aboveFrom || !belowTo) continue;
        inBand = true;
        TReferenceLevel candidate;
        if (!Value(row, quantity, hertz, candidate)) continue;
        // Bands that share an edge both apply there: the stricter value holds.
        if (!found || candidate.Value < level.Value) level = candidate;
        found = true;
    }
    if (!inBand) {
        error = "the frequency " + TExposureUnits::FormatFrequency(hertz) + " lies outside the bands of " + standard +
                " (" + Span(standard) + ")";
        return false;
    }
    if (!found) {
        error = standard + " gives no level at " + TExposureUnits::FormatFrequency(hertz) + " to compare a " +
                TExposureUnits::Name(quantity) + " with";
        return false;
    }
    return true;
}

bool TReferenceLevels::FindOver(const std::string &standard, ExposureQuantity quantity, double low, double high,
                                TReferenceLevel &level, double &at, double &windowAt, std::string &error) const {
    if (!Checked(standard, quantity, error)) return false;
    if (!std::isfinite(low) || !std::isfinite(high) || low <= 0 || high < low) {
        error = "a frequency range needs two numbers of hertz above zero, the first not above the second";
        return false;
    }
    const std::string range =
        low == high ? TExposureUnits::FormatFrequency(low)
                    : TExposureUnits::FormatFrequency(low) + " to " + TExposureUnits::FormatFrequency(high);
    double lo = 0, hi = 0;
    for (const Row &row : Rows) {
        if (row.Standard != standard) continue;
        if (lo == 0 || row.From < lo) lo = row.From;
        if (row.To > hi) hi = row.To;
    }
    if (low < lo * (1 - 1e-9) || high > hi * (1 + 1e-9)) {
        error = (low == high ? "the frequency " : "the frequency range ") + range + " leaves the bands of " + standard +
                " (" + Span(standard) + ")";
        return false;
    }
    bool found = false, timed = false;
    double shortest = 0;
    for (const Row &row : Rows) {
        if (row.Standard != standard) continue;
        // Edges with the relative tolerance Find uses.
        const double slackLow = 1e-9 * low, slackHigh = 1e-9 * high;
        const bool reachesLow = row.ToIncluded ? row.To >= low - slackLow : row.To > low + slackLow;
        const bool reachesHigh = row.FromIncluded ? row.From <= high + slackHigh : row.From < high - slackHigh;
        if (!reachesLow || !reachesHigh) continue;
        // Every row's value and averaging time are a power of f: monotonic
        // over the band, so the extremes over the overlap lie at its ends.
        const double a = std::max(low, row.From), b = std::min(high, row.To);
        for (double f : {a, b}) {
            TReferenceLevel candidate;
            if (!Value(row, quantity, f, candidate)) {
                error = standard + " gives no level in the band " + row.Band + " to compare a " +
                        TExposureUnits::Name(quantity) + " with";
                return false;
            }
            // Ties keep the lower frequency (rows come in order of frequency):
            // levels that differ by a rounding are one level. At one frequency
            // the smaller wins, as Find has it.
            if (!found || (f == at ? candidate.Value < level.Value : candidate.Value < level.Value * (1 - 1e-12))) {
                level = candidate;
                at = f;
                found = true;
            }
            if (!timed || candidate.AveragingSeconds < shortest) {
                shortest = candidate.AveragingSeconds;
                windowAt = f;
                timed = true;
            }
        }
    }
    if (!found) {
        error = "the frequency range " + range + " leaves the bands of " + standard + " (" + Span(standard) + ")";
        return false;
    }
    // Where the level's own averaging time is the shortest, it is named with the level.
    if (level.AveragingSeconds <= shortest) windowAt = at;
    level.AveragingSeconds = shortest;
    return true;
}

std::string TReferenceLevels::Span(const std::string &standard) const {
    double lo = 0, hi = 0;
    for (const Row &row : Rows) {
        if (row.Standard != standard) continue;
        if (lo == 0 || row.From < lo) lo = row.From;
        if (row.To > hi) hi = row.To;
    }
    if (lo == 0) return std::string();
    return TExposureUnits::FormatFrequency(lo) + " to " + TExposureUnits::FormatFrequency(hi);
}
