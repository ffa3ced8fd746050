// One log of `read --csv` or `log`, row by row without holding it in memory:
// the columns time, combined and units, and status, probe and elapsed_s where
// the log has them. Fast enough that a year of readings at one a second reads
// in seconds: lines split in place, numbers parsed without the C locale.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace Exposure {

struct LogRow {
    double Time = 0;     // seconds since the epoch
    double Elapsed = 0;  // elapsed_s; NaN without the column or a value
    double Value = 0;    // combined; NaN for a failed reading
    bool Valid = false;  // a usable status and a value that is a field (a number from 0 on)
    // A usable status without such a value (empty, text, NaN, negative, beyond any field): a gap.
    bool NoValue = false;
    // Over the probe's range (status 10 or 26), or a value beyond any field: the field may be higher than read.
    bool OverRange = false;
    std::string Units;
    std::string Probe;   // the probe column's value; empty without the column
    std::string Record;  // the instrument record's id (log's record column); empty without it
    long Line = 0;       // in the file, from 1 (the header)
};

class LogReader {
public:
    LogReader() = default;
    ~LogReader();
    LogReader(const LogReader &) = delete;
    LogReader &operator=(const LogReader &) = delete;

    // Opens a log and reads its header. False with one sentence naming the
    // path: a folder, a file that cannot be opened or read, a header without
    // the columns needed.
    bool Open(const std::string &path, std::string &error);
    // The next reading into row (its strings keep their storage). False at
    // the end (error empty) or at a row it cannot read (error names the line).
    // The header repeated (logs joined) sets the columns afresh. A last line
    // without its newline that cannot be read ends the log: IncompleteLine.
    bool Next(LogRow &row, std::string &error);
    // The line number of an unread incomplete last line, else 0.
    long IncompleteLine() const { return Incomplete; }
    bool HasProbeColumn() const { return ProbeColumn >= 0; }
    const std::string &Path() const { return Name; }

private:
    struct Field {
        const char *Begin, *End;
    };
    bool NextLine(const char *&begin, const char *&end, std::string &error);
    // The column of each name from the header in Fields; false without time, combined and units.
    bool Columns(std::string &error);
    void Split(const char *begin, const char *end);
    std::string FieldText(int column) const;
    bool Refill(std::string &error);

    std::string Name;
    std::FILE *File = nullptr;
    std::vector<char> Buffer;
    std::size_t Start = 0, Stop = 0;  // unread bytes of Buffer
    bool AtEnd = false;
    long LineNumber = 0;
    bool Ended = true;  // the last line read ended with a newline
    long Incomplete = 0;
    std::vector<Field> Fields;
    std::vector<std::string> Unquoted;  // a quoted line's fields, which Fields then point into
    int TimeColumn = -1, CombinedColumn = -1, UnitsColumn = -1, StatusColumn = -1, ProbeColumn = -1, ElapsedColumn = -1;
    int RecordColumn = -1;
    // The day of the last time read, which most rows share.
    char LastDate[10] = {0};
    long long LastDays = 0;
};

}  // namespace Exposure
