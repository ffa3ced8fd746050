#include "LogSink.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "../common/Status.h"
#include "../common/Text.h"
#include "ReadRows.h"

namespace Acquire {

namespace {

std::string Join(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LogSink::LogSink(LogSettings settings) : Settings(std::move(settings)) {}

LogSink::~LogSink() {
    Close();
}

std::string LogSink::FileName(const std::string &key, std::int64_t timeMs) {
    std::string name;
    for (char c : key) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        name += kept ? c : '_';
    }
    // The day of the time stamp the rows carry: YYYY-MM-DD of UtcTimestamp.
    return name + "_" + UtcTimestamp(timeMs).substr(0, 10) + ".csv";
}

std::string LogSink::Header(bool exposure) {
    return exposure ? "time,elapsed_s,probe,x,y,z,combined,units,status,text,average,percent,coverage,record\n"
                    : "time,elapsed_s,probe,x,y,z,combined,units,status,text,record\n";
}

std::string LogSink::Row(const Record &r, bool exposure) {
    std::string row = UtcTimestamp(r.TimeMs) + "," + Number(r.Elapsed, "%.3f") + "," +
                      CsvField(r.Identity ? r.Identity->Key : std::string()) + ",";
    if (r.Kind == RecordKind::Reading && r.Usable)
        row += Number(r.X, "%.7g") + "," + Number(r.Y, "%.7g") + "," + Number(r.Z, "%.7g") + "," +
               Number(r.Combined, "%.7g") + ",";
    else
        row += ",,,,";
    row += CsvField(Host::DisplayText(r.Units)) + "," + std::to_string(r.Status) + ",";
    if (r.Status != 0) row += CsvField(Host::DisplayText(Trim(Describe(r.Status))));
    if (exposure) row += ExposureFields(r);
    // A failed re-creation names no instrument: none answered.
    row += ",";
    if (r.Kind == RecordKind::Reading && r.Identity) row += r.Identity->Record;
    return row + "\n";
}

bool LogSink::Open(const Session &session, std::string &error) {
    Exposure = session.Exposure;
    std::string why;
    if (!Host::MakeDirectory(Settings.Dir, why)) {
        error = Settings.Dir + ": cannot be created: " + why;
        return false;
    }
    // Today's files get their incomplete last line cut now, before anything
    // else is written, so the start reports it.
    const std::int64_t now = NowMs();
    for (const SessionProbe &p : session.Probes) {
        const std::string path = Join(Settings.Dir, FileName(p.Key, now));
        std::FILE *exists = std::fopen(path.c_str(), "rb");
        if (!exists) continue;
        char first[256] = "";
        const bool read = std::fgets(first, sizeof first, exists) != nullptr;
        std::fclose(exists);
        if (read && std::string(first).find('\n') != std::string::npos && first != Header(Exposure)) {
            // A file an earlier version began has no record column: no option brings it back.
            const bool other = first == Header(!Exposure);
            error = path + ": begun with the columns " + Trim(first) +
                    (other ? std::string("; log ") + (Exposure ? "without --standard" : "with --standard") +
                                 " as it was, or into another --dir"
                           : std::string(", an earlier version's (no record column); log into another --dir"));
            return false;
        }
        Host::AppendFile f;
        std::uint64_t cut = 0;
        if (!f.Open(path, cut, why)) {
            error = path + ": cannot be opened: " + why;
            return false;
        }
        if (cut)
            std::fprintf(stderr, "zelprobe: %s: cut off an incomplete last line (%llu bytes) left by an earlier run\n",
                         path.c_str(), static_cast<unsigned long long>(cut));
        if (!f.Sync(why)) {
            error = path + ": " + why;
            return false;
        }
    }
    return true;
}

bool LogSink::Ready(File &f, const std::string &name, std::string &error) {
    if (f.Out.IsOpen() && f.Day == name && f.Out.StillThere()) return true;
    if (f.Out.IsOpen()) {
        std::string ignored;
        if (f.Dirty) f.Out.Sync(ignored);
        f.Out.Close();
        f.Dirty = false;
    }
    // The folder may have gone since the start: it is made again.
    if (!Host::MakeDirectory(Settings.Dir, error)) {
        error = Settings.Dir + ": " + error;
        return false;
    }
    const std::string path = Join(Settings.Dir, name);
    std::uint64_t cut = 0;
    if (!f.Out.Open(path, cut, error)) {
        error = path + ": " + error;
        return false;
    }
    if (cut)
        std::fprintf(stderr, "zelprobe: %s: cut off an incomplete last line (%llu bytes)\n", path.c_str(),
                     static_cast<unsigned long long>(cut));
    f.Day = name;
    if (f.Out.Size() == 0) {
        if (!f.Out.Append(Header(Exposure), error)) {
            error = path + ": " + error;
            f.Out.Close();
            return false;
        }
        // The new file's entry in its folder reaches the disk too.
        Host::SyncDirectory(Settings.Dir);
    }
    return true;
}

Sink::Result LogSink::Write(const Record &r) {
    if (ReopenAsked.exchange(false)) {
        SyncAll(true);
        for (auto &kv : Files) kv.second->Out.Close();
        Instruments.Close();
    }
    if (!r.Identity) return Result::Ok;
    std::string error;
    const std::string name = FileName(r.Identity->Key, r.TimeMs);
    // The record goes first, with every creation and before any row naming it.
    const bool named = r.Kind == RecordKind::ProbeUp || r.Kind == RecordKind::Reading;
    if (named && !Instruments.Ensure(Join(Settings.Dir, name), *r.Identity, error)) {
        // The folder may have gone since the start: it is made again.
        std::string why;
        if (!Host::MakeDirectory(Settings.Dir, why) ||
            !Instruments.Ensure(Join(Settings.Dir, name), *r.Identity, error)) {
            Why = error;
            return Result::Retry;
        }
    }
    if (r.Kind != RecordKind::Reading && r.Kind != RecordKind::Retry) return Result::Ok;
    std::unique_ptr<File> &slot = Files[r.Identity->Key];
    if (!slot) slot = std::make_unique<File>();
    File &f = *slot;
    if (!Ready(f, name, error) || !f.Out.Append(Row(r, Exposure), error)) {
        Why = error;
        // Opened afresh next time, in case the file or its folder is gone.
        f.Out.Close();
        return Result::Retry;
    }
    RowsWritten.fetch_add(1);
    if (!f.Dirty) {
        f.Dirty = true;
        f.DirtySince = std::chrono::steady_clock::now();
    }
    if (Settings.Sync <= 0) SyncAll(true);
    return Result::Ok;
}

bool LogSink::SyncAll(bool all) {
    const auto now = std::chrono::steady_clock::now();
    const auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(Settings.Sync));
    bool ok = true;
    for (auto &kv : Files) {
        File &f = *kv.second;
        if (!f.Dirty || !f.Out.IsOpen() || (!all && now < f.DirtySince + period)) continue;
        std::string error;
        if (!f.Out.Sync(error)) {
            // What the system could not sync is reported; rows are written on.
            if (Why != error) std::fprintf(stderr, "zelprobe: %s: sync failed: %s\n", Name().c_str(), error.c_str());
            Why = error;
            ok = false;
        }
        f.Dirty = false;
    }
    return ok;
}

void LogSink::Flush() {
    SyncAll(false);
}

Sink::TimePoint LogSink::NextFlush() const {
    TimePoint next = TimePoint::max();
    const auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(Settings.Sync));
    for (const auto &kv : Files)
        if (kv.second->Dirty && kv.second->DirtySince + period < next) next = kv.second->DirtySince + period;
    return next;
}

void LogSink::Close() {
    SyncAll(true);
    for (auto &kv : Files) kv.second->Out.Close();
    Instruments.Close();
}

}  // namespace Acquire
