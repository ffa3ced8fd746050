/*
 * Reads the instrument records kept beside the logs, ties them to the log rows that name them,
 * judges their calibrations and words the result for the text, CSV, JSON and HTML outputs.
 * NoteRecord gathers log rows into RecordRows, and ParseCalibrationInterval fills the interval
 * part of SurveyNotes. InstrumentsOf then loads the records through RecordsBeside and Parser,
 * merges them by record id into InstrumentUse entries and settles the age of each. The writers
 * below it take the finished Instruments and judge nothing anew, so InstrumentsOf has to run
 * before them.
 */
#include "Instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "../common/Json.h"
#include "../common/Text.h"
#include "Format.h"

namespace Exposure {

namespace {

// ---- the records: flat JSON objects with a few nested ones ---------------

// Members by path ("range.name"), strings decoded, others as written; a
// member that is null is absent.
using Members = std::map<std::string, std::string>;

// Recursive descent over one line, with At as the read position its methods share. A method that
// returns false may leave At and the output halfway, so the caller drops the whole line. Text is a
// reference and must outlive the parser.
struct Parser {
    const std::string &Text;
    std::size_t At = 0;

    void Blank() {
        while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\r' || Text[At] == '\n')) ++At;
    }
    // Skips blanks even when c is not there, so a failed Take can be followed by a try for
    // something else, as Object does with '}' and then a name.
    bool Take(char c) {
        Blank();
        if (At < Text.size() && Text[At] == c) return ++At, true;
        return false;
    }
    // Appends one code point as one to four bytes, the lead byte telling how many follow. 0xE9 is
    // below 0x800: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
    static void Utf8(unsigned long c, std::string &out) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bool Hex4(unsigned long &c) {
        // Checked once for all four digits, so the reads below cannot run past the end.
        if (At + 4 > Text.size()) return false;
        c = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = Text[At++];
            c <<= 4;
            if (h >= '0' && h <= '9')
                c |= static_cast<unsigned long>(h - '0');
            else if (h >= 'a' && h <= 'f')
                c |= static_cast<unsigned long>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                c |= static_cast<unsigned long>(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    // Succeeds only at the closing quote, so a string that the end of the line cuts off makes the
    // record fail.
    bool String(std::string &out) {
        if (!Take('"')) return false;
        out.clear();
        while (At < Text.size()) {
            const char c = Text[At++];
            if (c == '"') return true;
            if (c != '\\') {
                // Bytes above 0x7F come this way too, so UTF-8 written directly in the file passes
                // unchanged.
                out += c;
                continue;
            }
            if (At >= Text.size()) return false;
            const char e = Text[At++];
            switch (e) {
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned long c1 = 0, c2 = 0;
                    if (!Hex4(c1)) return false;
                    if (c1 >= 0xD800 && c1 < 0xDC00 && At + 1 < Text.size() && Text[At] == '\\' &&
                        Text[At + 1] == 'u') {
                        At += 2;
                        if (!Hex4(c2)) return false;
                        c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                    }
                    Utf8(c1, out);
                    break;
                }
                // The escaped quote, backslash and slash stand for themselves.
                default:
                    out += e;
            }
        }
        return false;
    }
    bool Value(const std::string &path, Members &out) {
        Blank();
        if (At >= Text.size()) return false;
        // The dot joins the levels: {"range": {"name": "x"}} is stored as "range.name".
        if (Text[At] == '{') return Object(path + ".", out);
        if (Text[At] == '"') {
            std::string s;
            if (!String(s)) return false;
            out[path] = s;
            return true;
        }
        // Numbers, true and false are kept as the text up to the next comma, brace or space, so a
        // number is later written out with the digits it came with.
        const std::size_t start = At;
        while (At < Text.size() && Text[At] != ',' && Text[At] != '}' && Text[At] != ' ') ++At;
        const std::string word = Text.substr(start, At - start);
        // An array, or nothing at all after the colon, refuses the whole record and not just the
        // member.
        if (word.empty() || word == "[" || word[0] == '[') return false;
        if (word != "null") out[path] = word;
        return true;
    }
    // A name is required after each comma, so a trailing comma fails. Where a name comes twice,
    // the later value that is not null stands.
    bool Object(const std::string &prefix, Members &out) {
        if (!Take('{')) return false;
        if (Take('}')) return true;
        do {
            std::string name;
            if (!String(name) || !Take(':') || !Value(prefix + name, out)) return false;
        } while (Take(','));
        return Take('}');
    }
};

bool ParseRecord(const std::string &line, Members &out) {
    Parser p{line};
    if (!p.Object("", out)) return false;
    p.Blank();
    // Only blanks may follow the closing brace, and an id is required because InstrumentsOf
    // matches and merges records by it.
    return p.At == line.size() && out.count("record");
}

// "a/log.csv" becomes "a/log.instruments.jsonl". The ending is compared with its case and must
// have something before it; any other name is kept whole and extended.
std::string RecordsPath(const std::string &csv) {
    const std::string ending = ".csv";
    std::string stem = csv;
    if (stem.size() > ending.size() && stem.compare(stem.size() - ending.size(), ending.size(), ending) == 0)
        stem.resize(stem.size() - ending.size());
    return stem + ".instruments.jsonl";
}

// Every record in the file beside a log, in file order (none when absent).
std::vector<Members> RecordsBeside(const std::string &csv) {
    std::vector<Members> out;
    std::ifstream in(RecordsPath(csv), std::ios::binary);
    std::string line;
    // Only lines that parsed reach this set, since the test for a repeated id comes second. A
    // broken line therefore cannot hide a good one with the same id, and of two good ones the
    // first in the file is kept.
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        Members m;
        // A line a crash cut short is no record; the same id twice is one.
        if (ParseRecord(Trim(line), m) && seen.insert(m["record"]).second) out.push_back(std::move(m));
    }
    return out;
}

// Takes m unlocked because operator[] adds an empty string for an absent member. That is how an
// absent member becomes an empty field, which SettingsText shows as "-" and InstrumentJson writes
// as null.
void Fill(InstrumentUse &u, Members &m) {
    u.Found = true;
    u.Record = m["record"];
    u.Model = m["model"];
    u.Serial = m["serial"];
    u.Firmware = m["firmware"];
    u.Calibration = m["calibration"];
    u.Label = m["label"];
    u.Units = m["units"];
    // The name is preferred, and the code stands in when the name is absent or empty. The count
    // comes first so that the lookup does not add the member it asks about.
    u.Range = m.count("range.name") && !m["range.name"].empty() ? m["range.name"] : m["range.code"];
    u.Axes = m["axes"];
    u.Host = m["host"];
    u.Version = m["zelprobe"];
    u.Created = m["created"];
    u.Correction = m["correction.file"];
    u.CorrectionSha256 = m["correction.sha256"];
    u.CorrectionFrequency = m["correction.frequency"];
    u.Coefficients = m["coefficients.file"];
    u.CoefficientsSha256 = m["coefficients.sha256"];
}

// ---- dates ----------------------------------------------------------------

long DaysFromCivil(long y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day is the last day of its year and the month
    // formula needs no leap case. January and February belong to the year before.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. The factor 153 / 5 spreads the 30 and 31 day months: January is month 10
    // here, and (153 * 10 + 2) / 5 = 306 days precede it.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. For that date: 4 *
    // 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same eras and March years. Day 0 gives era 4, day 135080
// of it, year 369 and day 306 of that year, which is month 10 from March: 1 January 1970.
void CivilFromDays(long z, long &y, unsigned &m, unsigned &d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365: one in 1460 days, but not at the centuries,
    // and again at the end of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly n digits and refuses signs, blanks and a range past the end. value may hold a
// partial number after a failure.
bool Digits(const std::string &s, std::size_t at, std::size_t n, long &value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Gives 1 to 12, with 0 for no month. Case is folded by hand for ASCII letters, so "Apr" and "APR"
// both match whatever the locale.
int Month(const std::string &s, std::size_t at) {
    static const char *names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (at + 3 > s.size()) return 0;
    std::string m = s.substr(at, 3);
    for (char &c : m)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (int i = 0; i < 12; ++i)
        if (m == names[i]) return i + 1;
    return 0;
}

std::string Date(long days) {
    long y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    // Years are read with four digits and an interval adds 1200 at most, so the longest text is 11
    // characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%04ld-%02u-%02u", y, m, d);
    return text;
}

// Adds the months by the calendar and then the days; ParseCalibrationInterval sets only one of the
// two. 1 April 2007 and 18 months: 3 + 18 = 21, so the year goes up by 21 / 12 = 1 and the month
// is 21 % 12 + 1 = 10, giving 1 October 2008.
long AddInterval(long days, const SurveyNotes &s) {
    long y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    long months = static_cast<long>(m) - 1 + s.IntervalMonths;
    y += months / 12;
    m = static_cast<unsigned>(months % 12) + 1;
    // The 31st of a month without one falls due on its last day.
    const long first = DaysFromCivil(y, m, 1), next = m == 12 ? DaysFromCivil(y + 1, 1, 1) : DaysFromCivil(y, m + 1, 1);
    // For 31 January and one month, first + 30 lies in March, and next - 1 holds it to the end of
    // February.
    const long day = std::min<long>(first + d - 1, next - 1);
    return day + s.IntervalDays;
}

// Keeps a blank field visible in the output, so that the words around it still read.
std::string Shown(const std::string &text) {
    return Trim(text).empty() ? std::string("-") : Trim(text);
}

// Used alike by the text, the CSV and the report, and returned without escaping; the caller
// applies Html or CsvField.
std::string SettingsText(const InstrumentUse &u) {
    std::string s = "units " + Shown(u.Units) + ", range " + Shown(u.Range) + ", axes " + Shown(u.Axes);
    if (!u.Correction.empty())
        s += ", correction " + u.Correction + " (sha256 " + u.CorrectionSha256 + ")" +
             (u.CorrectionFrequency.empty() ? std::string() : " at " + u.CorrectionFrequency);
    else
        s += ", no correction";
    if (!u.Coefficients.empty()) s += ", coefficients " + u.Coefficients + " (sha256 " + u.CoefficientsSha256 + ")";
    return s;
}

// Empty when nothing was judged, which callers take as a sign to leave the calibration line out.
// An old calibration is shown with its last reading, since that is what it was judged by.
std::string AgeText(const InstrumentUse &u, const SurveyNotes &s) {
    switch (u.CalibrationAge) {
        case InstrumentUse::Age::Old:
            return "OLD: due " + u.Due +
                   (s.DueDate ? std::string(" (the due date given)") : " (interval " + s.Interval + ")") +
                   ", readings until " + When(u.Last);
        case InstrumentUse::Age::Current:
            return s.DueDate ? "before its due date " + u.Due : "within " + s.Interval + ": due " + u.Due;
        case InstrumentUse::Age::Unknown:
            return "UNKNOWN: no calibration date to judge against " + s.Interval;
        default:
            return std::string();
    }
}

// An empty id means that the rows named no record, so the wording differs from that for a named
// record that was not found.
std::string Missing(const InstrumentUse &u) {
    return u.Record.empty() ? "no instrument record: the log names none and none is beside it"
                            : "record " + u.Record + " is in no .instruments.jsonl beside the logs";
}

std::string Identity(const InstrumentUse &u) {
    return Shown(u.Model) + " serial " + Shown(u.Serial) + ", firmware " + Shown(u.Firmware) + ", calibration " +
           Shown(u.Calibration);
}

const char *AgeName(InstrumentUse::Age a) {
    switch (a) {
        case InstrumentUse::Age::Old:
            return "old";
        case InstrumentUse::Age::Current:
            return "current";
        case InstrumentUse::Age::Unknown:
            return "unknown";
        default:
            return "";
    }
}

// Joins one field of all uses with ";" in the order of Uses, so the same position in each CSV
// column belongs to the same record. Empty values keep their place: a first use without a due date
// gives ";2008-04-01".
template <typename F>
std::string Each(const Instruments &in, F field) {
    std::string out;
    for (std::size_t i = 0; i < in.Uses.size(); ++i) out += (i ? ";" : "") + field(in.Uses[i]);
    return out;
}

// Escapes character by character into a new string, so the "&" of an entity it has just written is
// not escaped again.
std::string Html(const std::string &text) {
    std::string out;
    for (char c : AsUtf8(text)) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

}  // namespace

bool ParseCalibrationInterval(const std::string &text, SurveyNotes &s) {
    long year = 0, month = 0, day = 0;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text, 0, 4, year) &&
        Digits(text, 5, 2, month) && Digits(text, 8, 2, day)) {
        // A text in the form of a date is decided here and not tried as an interval.
        if (month < 1 || month > 12 || day < 1) return false;
        const long first = DaysFromCivil(year, static_cast<unsigned>(month), 1);
        const long next =
            month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, static_cast<unsigned>(month + 1), 1);
        // Refuses a day the month does not have: for 2027-02-30, first + 29 lies beyond 1 March,
        // which is next.
        if (first + day - 1 >= next) return false;
        s.IntervalMonths = s.IntervalDays = 0;
        s.DueDate = true;
        s.DueDays = first + day - 1;
        s.Interval = text;
        return true;
    }
    if (text.size() < 2) return false;
    long n = 0;
    // The text before the unit must be digits alone. The bound of 1200 keeps the products below
    // well inside an int: 1200y is 14400 months.
    if (!Digits(text, 0, text.size() - 1, n) || n <= 0 || n > 1200) return false;
    s.IntervalMonths = s.IntervalDays = 0;
    switch (text.back()) {
        case 'y':
            s.IntervalMonths = static_cast<int>(12 * n);
            break;
        case 'm':
            s.IntervalMonths = static_cast<int>(n);
            break;
        case 'w':
            s.IntervalDays = static_cast<int>(7 * n);
            break;
        case 'd':
            s.IntervalDays = static_cast<int>(n);
            break;
        default:
            return false;
    }
    // Clears a due date set by an earlier call, since InstrumentsOf lets a due date go before an
    // interval.
    s.DueDate = false;
    s.Interval = text;
    return true;
}

bool ParseCalibrationDate(const std::string &raw, long &days) {
    const std::string t = Trim(raw);
    long day = 0, year = 0;
    int month = 0;
    // DD-Mon-YYYY, as the probes' identity gives it, or MON-DD-YYYY, as the
    // simulated probe does.
    const bool dayFirst = t.size() == 11 && t[2] == '-' && t[6] == '-' && Digits(t, 0, 2, day) &&
                          (month = Month(t, 3)) != 0 && Digits(t, 7, 4, year);
    const bool monthFirst = !dayFirst && t.size() == 11 && t[3] == '-' && t[6] == '-' && (month = Month(t, 0)) != 0 &&
                            Digits(t, 4, 2, day) && Digits(t, 7, 4, year);
    // The two forms differ in where the first hyphen stands, index 2 or 3, so a text can match one
    // of them at most. The second try sets month and day afresh after a failed first.
    if (!dayFirst && !monthFirst) return false;
    if (day < 1 || day > 31) return false;
    days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return true;
}

// Counts only calibrations found to be old; one that is unknown or was not judged does not make
// this true.
bool Instruments::AnyOld() const {
    for (const InstrumentUse &u : Uses)
        if (u.CalibrationAge == InstrumentUse::Age::Old) return true;
    return false;
}

bool Instruments::AnyMissing() const {
    for (const InstrumentUse &u : Uses)
        if (!u.Found) return true;
    return false;
}

// Keeps one entry per pair of file and record id, an empty id included, because InstrumentsOf
// looks for each record beside the log that named it.
void NoteRecord(std::vector<RecordRows> &records, const LogRow &row, const std::string &file) {
    // Rows of one record come in runs: the last entry is nearly always it.
    for (auto r = records.rbegin(); r != records.rend(); ++r)
        if (r->Record == row.Record && r->File == file) {
            ++r->Rows;
            r->First = std::min(r->First, row.Time);
            r->Last = std::max(r->Last, row.Time);
            return;
        }
    // Both times start at this row, so the min and max above compare with real times from the
    // second row on.
    records.push_back({file, row.Record, 1, row.Time, row.Time});
}

Instruments InstrumentsOf(const std::vector<RecordRows> &rows, const std::string &probe, const SurveyNotes &survey) {
    Instruments in;
    std::map<std::string, std::vector<Members>> beside;
    for (const RecordRows &r : rows)
        if (!beside.count(r.File)) beside[r.File] = RecordsBeside(r.File);
    // Finds or adds the entry for an id, keeping the order of first mention. The reference points
    // into in.Uses and a later call may move the entries, so it is used up before the next call.
    auto use = [&](const std::string &record) -> InstrumentUse & {
        for (InstrumentUse &u : in.Uses)
            if (u.Record == record) return u;
        in.Uses.push_back(InstrumentUse());
        in.Uses.back().Record = record;
        return in.Uses.back();
    };
    for (const RecordRows &r : rows) {
        std::vector<Members> &records = beside[r.File];
        std::vector<Members *> matches;
        for (Members &m : records)
            // A log without a record column (read --csv): the records of its probe.
            if (r.Record.empty() ? (m["probe"] == probe || records.size() == 1) : m["record"] == r.Record)
                matches.push_back(&m);
        // The null entry keeps the rows of a record that was not found: they are still counted
        // under the id they named, with Found left false.
        if (matches.empty()) matches.push_back(nullptr);
        // A log without ids may match several records of its probe, and its rows then count
        // towards each of them: 500 rows and two records show 500 readings on both.
        for (Members *m : matches) {
            InstrumentUse &u = use(m ? (*m)["record"] : r.Record);
            // The same id may be named by several logs. The record is filled from the first file
            // that has it, and one file having it is enough for Found.
            if (m && !u.Found) Fill(u, *m);
            // Rows being zero marks a use without times yet, so the count must be raised after
            // First and Last are set. Otherwise the initial 0 would win as the earliest time.
            u.First = u.Rows ? std::min(u.First, r.First) : r.First;
            u.Last = u.Rows ? std::max(u.Last, r.Last) : r.Last;
            u.Rows += r.Rows;
        }
    }
    std::set<std::string> distinct;
    for (InstrumentUse &u : in.Uses) {
        // The line breaks keep neighbouring fields apart, so that model "A1" with serial "23" is
        // not taken for "A12" with "3".
        if (u.Found) distinct.insert(u.Model + "\n" + u.Serial + "\n" + u.Firmware + "\n" + u.Calibration);
        // Without an interval or a record the age stays NotJudged and Due stays empty.
        if (survey.Interval.empty() || !u.Found) continue;
        long calibrated = 0;
        // A due date given needs no date from the probe.
        if (!survey.DueDate && !ParseCalibrationDate(u.Calibration, calibrated)) {
            u.CalibrationAge = InstrumentUse::Age::Unknown;
            continue;
        }
        const long due = survey.DueDate ? survey.DueDays : AddInterval(calibrated, survey);
        u.Due = Date(due);
        // Judged by the last reading and not by today's date, so an old log gives the same answer
        // whenever it is assessed. The due day itself already counts as old: due 2008-04-01 is day
        // 13970, and a reading at 1207008000 or later is too late. The cast to double comes before
        // the product so that it cannot overflow a long.
        u.CalibrationAge =
            u.Last >= static_cast<double>(due) * 86400 ? InstrumentUse::Age::Old : InstrumentUse::Age::Current;
    }
    in.Distinct = distinct.size();
    return in;
}

// A record that was not found gets a single line with its count of readings, as it has no identity
// or settings to show.
std::vector<std::string> InstrumentText(const Instruments &in, const SurveyNotes &survey) {
    std::vector<std::string> lines;
    for (const InstrumentUse &u : in.Uses) {
        if (!u.Found) {
            lines.push_back("  instrument          " + Missing(u) + ", " + std::to_string(u.Rows) + " readings");
            continue;
        }
        lines.push_back("  instrument          " + Identity(u) + "; record " + u.Record + ", " +
                        std::to_string(u.Rows) + " readings " + When(u.First) + " to " + When(u.Last));
        lines.push_back("    settings          " + SettingsText(u));
        const std::string age = AgeText(u, survey);
        if (!age.empty()) lines.push_back("    calibration       " + age);
    }
    if (in.Several()) lines.push_back("  MORE THAN ONE INSTRUMENT: " + std::to_string(in.Distinct) + " in these logs");
    return lines;
}

// The names must stay in step with the fields of InstrumentCsvFields and the commas of
// InstrumentCsvEmpty, or later columns shift.
std::string InstrumentCsvHeader() {
    return ",instruments,several_instruments,records,model,serial,firmware,calibration,calibration_age,"
           "calibration_due,settings";
}

// A use without a record keeps its id and its place in every list, with empty identity fields, and
// says in the settings column why.
std::string InstrumentCsvFields(const Instruments &in) {
    return "," + std::to_string(in.Distinct) + "," + (in.Several() ? "1" : "0") + "," +
           CsvField(Each(in, [](const InstrumentUse &u) { return u.Record; })) + "," +
           CsvField(AsUtf8(Each(in, [](const InstrumentUse &u) { return Trim(u.Model); }))) + "," +
           CsvField(AsUtf8(Each(in, [](const InstrumentUse &u) { return Trim(u.Serial); }))) + "," +
           CsvField(AsUtf8(Each(in, [](const InstrumentUse &u) { return Trim(u.Firmware); }))) + "," +
           CsvField(AsUtf8(Each(in, [](const InstrumentUse &u) { return Trim(u.Calibration); }))) + "," +
           CsvField(Each(in, [](const InstrumentUse &u) { return std::string(AgeName(u.CalibrationAge)); })) + "," +
           CsvField(Each(in, [](const InstrumentUse &u) { return u.Due; })) + "," +
           CsvField(AsUtf8(Each(in, [](const InstrumentUse &u) { return u.Found ? SettingsText(u) : Missing(u); })));
}

// One comma for each column of the header, for a row that has no instruments to give.
std::string InstrumentCsvEmpty() {
    return ",,,,,,,,,,";
}

// Returns members for the inside of an object that the caller has opened and closes. An empty
// string is written as null, so a reader can tell a field that is not known.
std::string InstrumentJson(const Instruments &in) {
    auto text = [](const std::string &s) { return s.empty() ? std::string("null") : Json::Quote(AsUtf8(s)); };
    std::string out = ",\n     \"instruments\": [";
    for (std::size_t i = 0; i < in.Uses.size(); ++i) {
        const InstrumentUse &u = in.Uses[i];
        // The correction's frequency goes out without quotes, as the text the record held. A
        // calibration that was not judged is null, since AgeName has only an empty name for it.
        out +=
            std::string(i ? ", " : "") + "{\"record\": " + text(u.Record) +
            ", \"found\": " + (u.Found ? "true" : "false") + ", \"model\": " + text(u.Model) +
            ", \"serial\": " + text(u.Serial) + ", \"firmware\": " + text(u.Firmware) +
            ", \"calibration\": " + text(u.Calibration) + ", \"label\": " + text(u.Label) +
            ", \"units\": " + text(u.Units) + ", \"range\": " + text(u.Range) + ", \"axes\": " + text(u.Axes) +
            ", \"correction\": " +
            (u.Correction.empty()
                 ? std::string("null")
                 : "{\"file\": " + text(u.Correction) + ", \"sha256\": " + text(u.CorrectionSha256) +
                       ", \"frequency\": " + (u.CorrectionFrequency.empty() ? "null" : u.CorrectionFrequency) + "}") +
            ", \"coefficients\": " +
            (u.Coefficients.empty()
                 ? std::string("null")
                 : "{\"file\": " + text(u.Coefficients) + ", \"sha256\": " + text(u.CoefficientsSha256) + "}") +
            ", \"host\": " + text(u.Host) + ", \"zelprobe\": " + text(u.Version) + ", \"created\": " + text(u.Created) +
            ", \"readings\": " + std::to_string(u.Rows) + ", \"first\": " + Json::Quote(When(u.First)) +
            ", \"last\": " + Json::Quote(When(u.Last)) + ", \"calibration_age\": " +
            (u.CalibrationAge == InstrumentUse::Age::NotJudged ? std::string("null")
                                                               : Json::Quote(AgeName(u.CalibrationAge))) +
            ", \"calibration_due\": " + text(u.Due) + "}";
    }
    return out + "], \"several_instruments\": " + (in.Several() ? "true" : "false") +
           ", \"calibration_old\": " + (in.AnyOld() ? "true" : "false");
}

// A due date and an interval share the one member, as the user gave them: "2027-01-31" or "1y".
std::string SurveyJson(const SurveyNotes &s) {
    auto text = [](const std::string &v) { return v.empty() ? std::string("null") : Json::Quote(AsUtf8(v)); };
    return ",\n  \"site\": " + text(s.Site) + ", \"operator\": " + text(s.Operator) + ", \"note\": " + text(s.Note) +
           ",\n  \"calibration_interval\": " + text(s.Interval);
}

// The second of each pair is markup, not text, so values from the records pass through Html before
// they are joined to the tags.
std::vector<std::pair<std::string, std::string>> InstrumentRows(const Instruments &in, const SurveyNotes &survey) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const InstrumentUse &u : in.Uses) {
        if (!u.Found) {
            rows.push_back({"instrument", "<span class=\"verdict over\">" + Html(Missing(u)) + "</span>"});
            continue;
        }
        rows.push_back({"instrument", Html(Identity(u)) + "<br><span class=\"note\">record " + Html(u.Record) + ", " +
                                          std::to_string(u.Rows) + " readings " + When(u.First) + " to " +
                                          When(u.Last) + ", created " + Html(u.Created) + " on " + Html(u.Host) +
                                          " by zelprobe " + Html(u.Version) + "</span>"});
        rows.push_back({"settings", Html(SettingsText(u))});
        const std::string age = AgeText(u, survey);
        // An unknown age is marked like an old one; only a current calibration is shown plain.
        if (!age.empty())
            rows.push_back({"calibration", u.CalibrationAge == InstrumentUse::Age::Current
                                               ? Html(age)
                                               : "<span class=\"verdict over\">" + Html(age) + "</span>"});
    }
    if (in.Several())
        rows.push_back({"instruments", "<span class=\"verdict over\">more than one instrument: " +
                                           std::to_string(in.Distinct) + " in these logs</span>"});
    return rows;
}

// Notes that were not given leave no row.
std::vector<std::pair<std::string, std::string>> SurveyRows(const SurveyNotes &s, bool html) {
    std::vector<std::pair<std::string, std::string>> rows;
    auto add = [&](const char *name, const std::string &value) {
        if (!value.empty()) rows.push_back({name, html ? Html(value) : AsUtf8(value)});
    };
    add("site", s.Site);
    add("operator", s.Operator);
    add("note", s.Note);
    // In the report the row's name tells a due date from an interval. Elsewhere the value says it,
    // as in "interval 1y", and an empty interval must get no such prefix or add would take it for
    // a value.
    if (html)
        add(s.DueDate ? "calibration due" : "calibration interval", s.Interval);
    else
        add("calibration", s.Interval.empty() ? s.Interval : (s.DueDate ? "due " : "interval ") + s.Interval);
    return rows;
}

}  // namespace Exposure
