// The instruments behind an assessment: the instrument records beside the
// logs (NAME.instruments.jsonl next to NAME.csv, as log and read --csv write
// them), matched to each point's rows, with their calibration judged against
// an interval, and the survey's own notes (site, operator, note).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "LogReader.h"

namespace Exposure {

// The rows of one log that name one instrument record (the record column of
// log's files; empty in a log without it).
struct RecordRows {
    std::string File, Record;
    std::size_t Rows = 0;
    double First = 0, Last = 0;
};

// Counts row, of file, to the record it names.
void NoteRecord(std::vector<RecordRows> &records, const LogRow &row, const std::string &file);

// What the assessment says of itself beyond the figures.
struct SurveyNotes {
    std::string Site, Operator, Note;
    std::string Interval;  // as given ("1y", "2027-01-31"); empty: calibrations are not judged
    int IntervalMonths = 0, IntervalDays = 0;
    bool DueDate = false;  // a date given: every calibration falls due on it
    long DueDays = 0;      // that date, days since 1970-01-01
};

// "1y", "18m" (months), "6w", "400d", or a due date YYYY-MM-DD: false for
// anything else.
bool ParseCalibrationInterval(const std::string &text, SurveyNotes &survey);

// The days since 1970-01-01 of a calibration date as the library gives it
// ("01-Apr-2007", "APR-01-2007"); false for "Unknown" and anything else.
bool ParseCalibrationDate(const std::string &text, long &days);

// One instrument record that a point's rows name.
struct InstrumentUse {
    std::string Record;  // its id; empty where a log names none (read --csv: the probe's record)
    bool Found = false;  // its record was in a file beside the logs
    std::string Model, Serial, Firmware, Calibration, Label, Units, Range, Axes, Host, Version, Created;
    std::string Correction, CorrectionSha256, CorrectionFrequency;  // empty without a correction
    std::string Coefficients, CoefficientsSha256;
    std::size_t Rows = 0;
    double First = 0, Last = 0;  // of its rows, seconds since the epoch
    enum class Age { NotJudged, Current, Old, Unknown } CalibrationAge = Age::NotJudged;
    std::string Due;  // YYYY-MM-DD when its calibration fell due (with an interval and a date)
};

struct Instruments {
    std::vector<InstrumentUse> Uses;  // in the order the rows first name them
    // Distinct instruments (model, serial, firmware, calibration date) among
    // the records found: a re-created probe that answered the same is one.
    std::size_t Distinct = 0;
    bool Several() const { return Distinct > 1; }
    bool AnyOld() const;
    bool AnyMissing() const;
};

// The instruments of a point (probe: its name in the logs), from the records
// beside its files.
Instruments InstrumentsOf(const std::vector<RecordRows> &records, const std::string &probe, const SurveyNotes &survey);

// The outputs' parts: lines for the text (each begins with two blanks), the
// CSV columns (header and a point's fields, each beginning with a comma),
// the JSON members (beginning with a comma) and the report's table rows.
std::vector<std::string> InstrumentText(const Instruments &in, const SurveyNotes &survey);
std::string InstrumentCsvHeader();
std::string InstrumentCsvFields(const Instruments &in);
std::string InstrumentCsvEmpty();
std::string InstrumentJson(const Instruments &in);
std::string SurveyJson(const SurveyNotes &survey);
std::vector<std::pair<std::string, std::string>> InstrumentRows(const Instruments &in, const SurveyNotes &survey);
// html: values escaped for the report, else as given.
std::vector<std::pair<std::string, std::string>> SurveyRows(const SurveyNotes &survey, bool html);

}  // namespace Exposure
