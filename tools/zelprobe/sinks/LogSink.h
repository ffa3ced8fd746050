// The log files of `zelprobe log` (and `serve --log`): one CSV per probe per
// UTC day, DIR/NAME_YYYY-MM-DD.csv, every reading a row as it comes (failed
// ones and failed re-creations too, with the library's text), appended to
// and never truncated, on the disk within the sync period.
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
    // The instrument records written beside the files.
    const InstrumentLog &Instrument() const { return Instruments; }

    // The file name of a probe's key for a day: NAME_YYYY-MM-DD.csv with
    // every character outside A-Z a-z 0-9 . _ - of NAME as _.
    static std::string FileName(const std::string &key, std::int64_t timeMs);
    // exposure: average,percent,coverage before record (Session::Exposure).
    static std::string Header(bool exposure = false);
    static std::string Row(const Record &record, bool exposure = false);

private:
    struct File {
        std::string Day;  // the file's name, which holds its day
        Host::AppendFile Out;
        bool Dirty = false;
        TimePoint DirtySince;
    };
    bool Ready(File &f, const std::string &name, std::string &error);
    bool SyncAll(bool all);

    LogSettings Settings;
    std::map<std::string, std::unique_ptr<File>> Files;  // by probe key
    std::atomic<bool> ReopenAsked{false};
    bool Exposure = false;
    std::atomic<std::uint64_t> RowsWritten{0};
    InstrumentLog Instruments;
    std::string Why;
};

}  // namespace Acquire
