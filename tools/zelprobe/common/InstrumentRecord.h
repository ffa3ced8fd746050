// The instrument record: who a probe was and how it was set when it began to
// read, so that every logged reading names its instrument. One record per
// creation or re-creation of a probe (and a new one when a command changed
// its settings), one JSON object on one line:
//
//   {"record":ID,"probe":CONN,"label":LABEL,"model":M,"serial":S,"firmware":F,
//    "calibration":C,"units":U,"range":{"code":N,"name":T},"axes":"xyz",
//    "correction":{"file":P,"sha256":H,"frequency":F}|null,
//    "coefficients":{"file":P,"sha256":H}|null,"host":H,"zelprobe":V,
//    "created":TIME,"generation":G}
//
// Texts are the library's (Windows-1252) as UTF-8, "Unknown" where the family
// does not answer them. ID is the first 16 hex digits of the SHA-256 of the
// object without its "record" member, so the same content always has the
// same id and any change of instrument, setting or creation gives another.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "../acquire/Record.h"
#include "ZELProbe.h"

// What the command knows beyond the probe: files, host, version.
struct InstrumentSources {
    std::string Host;                              // the host name
    std::string Version;                           // zelprobe's (the library's) version
    std::string CorrectionFile, CorrectionSha256;  // empty without --correction
    bool HasCorrectionFrequency = false;
    double CorrectionFrequency = 0;
    std::string CoefficientFile, CoefficientSha256;  // empty without a coefficient file
};

// Host and Version of this process.
InstrumentSources LocalInstrumentSources();

// The settings read back from a prepared probe.
struct InstrumentSettings {
    bool HasRange = false;  // false when the library cannot tell
    int RangeCode = 0;      // 0 automatic
    std::string RangeName;  // the library's name of it, empty when it has none
    bool HasAxes = false;
    int Axes = 7;  // bit 4 X, 2 Y, 1 Z
};
InstrumentSettings ReadInstrumentSettings(ProbeHandle h);

// The object without its id, then the whole line (no line end).
std::string InstrumentContent(const Acquire::ProbeIdentity &id, const InstrumentSettings &settings,
                              const InstrumentSources &sources);
std::string InstrumentId(const std::string &content);
std::string InstrumentLine(const std::string &id, const std::string &content);

// Fills identity.Record and RecordJson from the probe as it is now.
void DescribeInstrument(const InstrumentSources &sources, ProbeHandle h, Acquire::ProbeIdentity &identity);

// A run summary's lines of one probe's records, in the order they came:
// "record ID: MODEL serial S, calibration C", and for each after the first
// why it is another (re-created with another serial: another instrument).
// Texts as the library gives them (8-bit).
std::vector<std::string> InstrumentSummary(const std::vector<std::shared_ptr<const Acquire::ProbeIdentity>> &records);
