// The instrument records beside CSV files: NAME.instruments.jsonl next to
// NAME.csv, one JSON object a line (common/InstrumentRecord.h). A record is
// appended and synced before the first row that names it, so a crash at any
// moment leaves no row whose record is missing; a file begun afresh (a new
// day, a file rotated away) gets the records of its rows again.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../acquire/Record.h"
#include "../host/Host.h"

namespace Acquire {

class InstrumentLog {
public:
    // "DIR/NAME.csv" -> "DIR/NAME.instruments.jsonl" (a name without .csv
    // keeps it whole and gains the ending).
    static std::string PathFor(const std::string &csvPath);

    // The record of identity in the file beside csvPath, on the disk. True at
    // once for an identity without a record. False with the reason.
    bool Ensure(const std::string &csvPath, const ProbeIdentity &identity, std::string &error);
    // Closes every file; the next Ensure opens them again.
    void Close();

    // Every record seen, by probe key in order of appearance (from any thread).
    std::map<std::string, std::vector<std::shared_ptr<const ProbeIdentity>>> Seen() const;

private:
    struct File {
        Host::AppendFile Out;
        std::set<std::string> Written;  // ids in this file since it was opened
    };
    std::map<std::string, std::unique_ptr<File>> Files;  // by path
    std::map<std::string, std::string> Current;          // probe key -> its path
    mutable std::mutex SeenLock;
    std::map<std::string, std::vector<std::shared_ptr<const ProbeIdentity>>> Records;
    std::set<std::string> SeenIds;
};

}  // namespace Acquire
