#include "LogReader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../common/Status.h"
#include "../host/Host.h"

namespace Exposure {

namespace {

constexpr std::size_t ChunkBytes = 1 << 20;

// The most a value may be and still be a field: the library's bound, above which its square no running sum holds.
constexpr double MostField = 1e150;

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool Digits(const char *p, int count, int &value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(int year, int month, int day) {
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<long long>(era) * 146097 + doe - 719468;
}

const double PowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

bool Number(const char *begin, const char *end, double &value) {
    if (begin == end) return false;
    const std::from_chars_result r = std::from_chars(begin, end, value);
    if (r.ec == std::errc() && r.ptr == end) return true;
    // What from_chars leaves to strtod: a leading "+", hexadecimal.
    const std::string text(begin, end);
    char *stop = nullptr;
    value = std::strtod(text.c_str(), &stop);
    return stop == text.c_str() + text.size();
}

}  // namespace

LogReader::~LogReader() {
    if (File) std::fclose(File);
}

bool LogReader::Refill(std::string &error) {
    if (Start > 0) {
        std::memmove(Buffer.data(), Buffer.data() + Start, Stop - Start);
        Stop -= Start;
        Start = 0;
    }
    if (Stop == Buffer.size()) Buffer.resize(Buffer.size() * 2);
    const std::size_t got = std::fread(Buffer.data() + Stop, 1, Buffer.size() - Stop, File);
    Stop += got;
    if (got == 0) {
        if (std::ferror(File)) {
            error = Name + ": read error";
            return false;
        }
        AtEnd = true;
    }
    return true;
}

bool LogReader::NextLine(const char *&begin, const char *&end, std::string &error) {
    for (;;) {
        const char *from = Buffer.data() + Start;
        const void *newline = std::memchr(from, '\n', Stop - Start);
        if (newline || (AtEnd && Stop > Start)) {
            const char *stop = newline ? static_cast<const char *>(newline) : Buffer.data() + Stop;
            begin = from;
            end = stop;
            Ended = newline != nullptr;
            Start = newline ? static_cast<std::size_t>(stop - Buffer.data()) + 1 : Stop;
            ++LineNumber;
            return true;
        }
        if (AtEnd) return false;
        if (!Refill(error)) return false;
    }
}

void LogReader::Split(const char *begin, const char *end) {
    Fields.clear();
    auto trimmed = [](const char *b, const char *e) {
        while (b < e && Blank(*b)) ++b;
        while (e > b && Blank(e[-1])) --e;
        return Field{b, e};
    };
    if (!std::memchr(begin, '"', static_cast<std::size_t>(end - begin))) {
        const char *field = begin;
        for (const char *p = begin;; ++p) {
            if (p == end || *p == ',') {
                Fields.push_back(trimmed(field, p));
                if (p == end) break;
                field = p + 1;
            }
        }
        return;
    }
    // Quoted fields: "" inside quotes is one quote.
    Unquoted.assign(1, std::string());
    bool quoted = false;
    for (const char *p = begin; p < end; ++p) {
        const char c = *p;
        if (quoted) {
            if (c == '"' && p + 1 < end && p[1] == '"') {
                Unquoted.back() += '"';
                ++p;
            } else if (c == '"') {
                quoted = false;
            } else {
                Unquoted.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            Unquoted.emplace_back();
        } else {
            Unquoted.back() += c;
        }
    }
    for (const std::string &f : Unquoted) Fields.push_back(trimmed(f.data(), f.data() + f.size()));
}

std::string LogReader::FieldText(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= Fields.size()) return std::string();
    return std::string(Fields[column].Begin, Fields[column].End);
}

bool LogReader::Open(const std::string &path, std::string &error) {
    Name = path;
    if (Host::IsFolder(path)) {
        error = path + ": is a folder, not a log (name the log files in it, such as " + path + "/*.csv)";
        return false;
    }
    File = std::fopen(path.c_str(), "rb");
    if (!File) {
        error = path + ": cannot be opened";
        return false;
    }
    Buffer.resize(ChunkBytes);
    const char *begin = nullptr, *end = nullptr;
    for (;;) {
        if (!NextLine(begin, end, error)) {
            if (error.empty()) error = path + ": no readings (a header row and at least one reading are needed)";
            return false;
        }
        if (LineNumber == 1 && end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
        Split(begin, end);
        if (!(Fields.size() == 1 && Fields[0].Begin == Fields[0].End)) break;
    }
    return Columns(error);
}

bool LogReader::Columns(std::string &error) {
    TimeColumn = CombinedColumn = UnitsColumn = StatusColumn = ProbeColumn = ElapsedColumn = RecordColumn = -1;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        const std::string name(Fields[i].Begin, Fields[i].End);
        int *column = name == "time"        ? &TimeColumn
                      : name == "combined"  ? &CombinedColumn
                      : name == "units"     ? &UnitsColumn
                      : name == "status"    ? &StatusColumn
                      : name == "probe"     ? &ProbeColumn
                      : name == "elapsed_s" ? &ElapsedColumn
                      : name == "record"    ? &RecordColumn
                                            : nullptr;
        if (column) *column = static_cast<int>(i);
    }
    for (auto needed : {std::make_pair("time", TimeColumn), std::make_pair("combined", CombinedColumn),
                        std::make_pair("units", UnitsColumn)})
        if (needed.second < 0) {
            error = Name + ":" + std::to_string(LineNumber) + ": no column \"" + needed.first +
                    "\" (a log of zelprobe read --csv or zelprobe log is needed)";
            return false;
        }
    return true;
}

bool LogReader::Next(LogRow &row, std::string &error) {
    error.clear();
    const char *begin = nullptr, *end = nullptr;
    for (;;) {
        if (!NextLine(begin, end, error)) return false;
        // A joined log's own header may carry its byte order mark.
        if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
        Split(begin, end);
        if (Fields.size() == 1 && Fields[0].Begin == Fields[0].End) continue;
        // The header again (logs joined into one file): its columns apply from here on.
        if (FieldText(TimeColumn) == "time") {
            if (!Columns(error)) return false;
            continue;
        }
        break;
    }
    row.Line = LineNumber;
    auto at = [&](int column) -> Field {
        if (column < 0 || static_cast<std::size_t>(column) >= Fields.size()) return Field{nullptr, nullptr};
        return Fields[column];
    };
    auto fault = [&](const std::string &what) {
        // A last line without its newline that cannot be read is one still being written (or cut off):
        // the end of the log, said once, not a fault of the readings before it.
        if (!Ended) {
            Incomplete = LineNumber;
            error.clear();
            return false;
        }
        error = Name + ":" + std::to_string(LineNumber) + ": " + what;
        return false;
    };

    // "2026-03-01T10:00:00.000Z", also without the fraction or the "Z" and with a space for the "T".
    const Field t = at(TimeColumn);
    const std::size_t length = t.Begin ? static_cast<std::size_t>(t.End - t.Begin) : 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool good = length >= 19 && Digits(t.Begin, 4, year) && t.Begin[4] == '-' && Digits(t.Begin + 5, 2, month) &&
                t.Begin[7] == '-' && Digits(t.Begin + 8, 2, day) && (t.Begin[10] == 'T' || t.Begin[10] == ' ') &&
                Digits(t.Begin + 11, 2, hour) && t.Begin[13] == ':' && Digits(t.Begin + 14, 2, minute) &&
                t.Begin[16] == ':' && Digits(t.Begin + 17, 2, second) && month >= 1 && month <= 12 && day >= 1 &&
                day <= 31 && hour <= 23 && minute <= 59 && second <= 60;
    double fraction = 0;
    if (good) {
        const char *p = t.Begin + 19;
        if (p < t.End && *p == '.') {
            ++p;
            long long digits = 0;
            int count = 0;
            const char *first = p;
            for (; p < t.End && *p >= '0' && *p <= '9'; ++p)
                if (count < 9) {
                    digits = digits * 10 + (*p - '0');
                    ++count;
                }
            good = p > first;
            fraction = static_cast<double>(digits) / PowersOfTen[count];
        }
        if (p < t.End && *p == 'Z') ++p;
        good = good && p == t.End;
    }
    if (!good)
        return fault("the time \"" + FieldText(TimeColumn) + "\" is not a UTC time such as 2026-03-01T10:00:00.000Z");
    if (std::memcmp(LastDate, t.Begin, 10) != 0) {
        std::memcpy(LastDate, t.Begin, 10);
        LastDays = DaysFromCivil(year, month, day);
    }
    row.Time = static_cast<double>(LastDays * 86400 + hour * 3600 + minute * 60 + second) + fraction;

    int status = 0;
    if (StatusColumn >= 0) {
        const Field s = at(StatusColumn);
        const std::from_chars_result r = s.Begin ? std::from_chars(s.Begin, s.End, status)
                                                 : std::from_chars_result{nullptr, std::errc::invalid_argument};
        if (!s.Begin || s.Begin == s.End || r.ec != std::errc() || r.ptr != s.End)
            return fault("the status \"" + FieldText(StatusColumn) + "\" is not a number");
    }
    const Field u = at(UnitsColumn);
    if (u.Begin)
        row.Units.assign(u.Begin, u.End);
    else
        row.Units.clear();
    const Field c = at(CombinedColumn);
    double value = std::nan("");
    const bool usable = Usable(status);
    const bool parsed = c.Begin && Number(c.Begin, c.End, value);
    // A usable reading's value is a field only when it is a number from 0 to the most a sum of squares holds (as
    // the library has it); anything else there (empty, text, NaN, a negative value) is a gap: not measured, so it
    // neither lowers an average nor counts as covered. A failed reading is a gap whatever its value.
    row.Valid = usable && parsed && value >= 0 && value <= MostField;
    row.NoValue = usable && !row.Valid;
    // Over the probe's range (10 outside it, 26 above it), or a value beyond any field (an infinity, an overflow):
    // the field was at least what was read, and may be far more. Such a value is kept as the lower bound it is;
    // one beyond any field is a gap, and the point can then never be shown within a limit.
    row.OverRange = usable && (status == 10 || status == 26 || (parsed && value > MostField));
    row.Value = row.Valid ? value : std::nan("");
    row.Elapsed = std::nan("");
    if (ElapsedColumn >= 0) {
        const Field e = at(ElapsedColumn);
        double elapsed = 0;
        if (e.Begin && Number(e.Begin, e.End, elapsed) && std::isfinite(elapsed)) row.Elapsed = elapsed;
    }
    if (ProbeColumn >= 0) {
        const Field p = at(ProbeColumn);
        if (p.Begin)
            row.Probe.assign(p.Begin, p.End);
        else
            row.Probe.clear();
    }
    const Field record = RecordColumn >= 0 ? at(RecordColumn) : Field{nullptr, nullptr};
    if (record.Begin)
        row.Record.assign(record.Begin, record.End);
    else
        row.Record.clear();
    return true;
}

}  // namespace Exposure
