// The log files of `zelprobe log` (and `serve --log`): one CSV per probe per
// UTC day, DIR/NAME_YYYY-MM-DD.csv, every reading a row as it comes (failed
// ones too, with the library's text), appended to and never truncated, on
// the disk within the sync period. What happened to the probe and the run
// that is not a reading (a loss, each failed attempt to create it again, a
// step of the wall clock) goes beside it, one JSON object a line, into
// DIR/NAME_YYYY-MM-DD.events.jsonl, so that no reader takes it for a reading.
//
// One writer per file: each is locked while open, and the files of today
// are opened (created, their header written) by Open, so a folder that
// cannot be written or a second logger on the same files ends the command
// at the start.
//
// A write that fails (disk full, file-size limit, folder removed) answers
// Retry: the sink set holds the rows that follow in the queue (at most
// QueueLimit, the oldest dropped beyond it and counted) and offers them again
// until writing works, then the files get them in order.
//
// Every row ends in the id of its instrument record, which the file
// NAME_YYYY-MM-DD.instruments.jsonl beside it holds (InstrumentLog).
//
// With exposure figures (log --standard) the rows gain three columns; a file
// of today begun with the other columns is refused at the start rather than
// given rows its header does not name.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../acquire/Sink.h"
#include "../host/Host.h"
#include "InstrumentLog.h"
#include "Metrics.h"

namespace Acquire {

struct LogSettings {
    std::string Dir;
    double Sync = 1;  // seconds from a row to the disk at most; 0 after every row
};

class LogSink : public Sink {
public:
    // Rows held while writing fails: at about 200 bytes a record, some 20 MB.
    static const std::size_t QueueLimit = 100000;

    explicit LogSink(LogSettings settings);
    ~LogSink() override;

    std::string Name() const override { return "log files in " + Settings.Dir; }
    const std::string &Directory() const { return Settings.Dir; }
    bool Open(const Session &session, std::string &error) override;
    Result Write(const Record &record) override;
    void Flush() override;
    TimePoint NextFlush() const override;
    void Close() override;
    std::string Problem() const override { return Why; }

    // From any thread: close every file and open it again at the next row
    // (after logrotate moved it away).
    void Reopen() { ReopenAsked.store(true); }
    // Rows written so far (from any thread).
    std::uint64_t Rows() const { return RowsWritten.load(); }
    // The time stamp (UTC ms) of the newest row synced to the disk, 0 before
    // the first (from any thread).
    std::int64_t LastRowOnDiskMs() const { return LastOnDisk.load(); }
    // What /metrics shows of the files, with the rows their queue holds.
    LogFileMetrics Figures(std::size_t held) const;
    // The instrument records written beside the files.
    const InstrumentLog &Instrument() const { return Instruments; }

    // The file name of a probe's key for a day: NAME_YYYY-MM-DD.csv with
    // every character outside A-Z a-z 0-9 . _ - of NAME as _.
    static std::string FileName(const std::string &key, std::int64_t timeMs, const char *suffix = ".csv");
    static constexpr const char *EventsSuffix = ".events.jsonl";
    // exposure: average,percent,coverage before record (Session::Exposure).
    static std::string Header(bool exposure = false);
    static std::string Row(const Record &record, bool exposure = false);
    // The events file's line of a record that is not a reading (ProbeLost,
    // Retry, ClockStep); empty for the other kinds.
    static std::string EventLine(const Record &record);

private:
    struct File {
        std::string Day;  // the file's name, which holds its day
        Host::AppendFile Out;
        bool Dirty = false;
        TimePoint DirtySince;
        std::int64_t NewestMs = 0;  // the newest row written since the last sync
        bool Events = false;        // the events file, without a header
    };
    bool Ready(File &f, const std::string &name, std::string &error);
    Result Put(const std::string &slotKey, bool events, const std::string &name, const std::string &text,
               std::int64_t timeMs);
    bool SyncAll(bool all);
    void ReportClockStep(const Record &r);

    LogSettings Settings;
    std::map<std::string, std::unique_ptr<File>> Files;  // by probe key, events files by key and suffix
    std::atomic<bool> ReopenAsked{false};
    bool Exposure = false;
    std::atomic<std::uint64_t> RowsWritten{0};
    std::atomic<std::int64_t> LastOnDisk{0};
    TimePoint StepReportedAt;
    std::int64_t StepReported = 0;
    InstrumentLog Instruments;
    std::string Why;
};

}  // namespace Acquire
