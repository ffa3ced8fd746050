#include "LogSink.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "../common/Status.h"
#include "../common/Text.h"
#include "../common/Json.h"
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

std::string LogSink::FileName(const std::string &key, std::int64_t timeMs, const char *suffix) {
    std::string name;
    for (char c : key) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        name += kept ? c : '_';
    }
    // The day of the time stamp the rows carry: YYYY-MM-DD of UtcTimestamp.
    return name + "_" + UtcTimestamp(timeMs).substr(0, 10) + suffix;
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
    // The instrument record the reading was taken with.
    row += ",";
    if (r.Identity) row += r.Identity->Record;
    return row + "\n";
}

std::string LogSink::EventLine(const Record &r) {
    std::string kind;
    std::string fields;
    switch (r.Kind) {
        case RecordKind::ProbeLost:
            kind = "lost";
            break;
        case RecordKind::Retry:
            kind = "attempt";
            fields = ",\"attempt\":" + std::to_string(r.Attempt) + ",\"status\":" + std::to_string(r.Status) +
                     ",\"text\":" + Json::Quote(Json::FromAnsi(Trim(Describe(r.Status)))) +
                     ",\"retry_in_s\":" + Number(r.RetryIn, "%.3f");
            break;
        case RecordKind::ClockStep:
            kind = "clock_step";
            fields = ",\"step_s\":" + Number(static_cast<double>(r.StepMs) / 1000.0, "%.3f");
            break;
        default:
            return std::string();
    }
    const std::string probe = r.Identity ? r.Identity->Key : std::string();
    return "{\"time\":\"" + UtcTimestamp(r.TimeMs) + "\",\"elapsed_s\":" + Number(r.Elapsed, "%.3f") +
           ",\"probe\":" + Json::Quote(Json::FromAnsi(probe)) + ",\"event\":\"" + kind + "\"" + fields + "}\n";
}

bool LogSink::Open(const Session &session, std::string &error) {
    Exposure = session.Exposure;
    std::string why;
    if (!Host::MakeDirectory(Settings.Dir, why)) {
        error = Settings.Dir + ": cannot be created: " + why;
        return false;
    }
    // Today's files are opened now: a folder this user cannot write, or
    // files another logger holds, end the command before any probe is
    // touched; an incomplete last line is cut now, so the start reports it.
    const std::int64_t now = NowMs();
    for (const SessionProbe &p : session.Probes) {
        const std::string name = FileName(p.Key, now);
        const std::string path = Join(Settings.Dir, name);
        std::FILE *exists = std::fopen(path.c_str(), "rb");
        if (exists) {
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
                Files.clear();
                return false;
            }
        }
        std::unique_ptr<File> &slot = Files[p.Key];
        slot = std::make_unique<File>();
        std::uint64_t cut = 0;
        if (!slot->Out.Open(path, cut, why)) {
            error = path + ": " +
                    (why == Host::AppendFile::InUse
                         ? std::string("in use by another writer (a second logger on this folder and probe?)")
                         : "cannot be written: " + why);
            Files.clear();
            return false;
        }
        slot->Day = name;
        if (cut) {
            std::fprintf(stderr, "zelprobe: %s: cut off an incomplete last line (%llu bytes) left by an earlier run\n",
                         path.c_str(), static_cast<unsigned long long>(cut));
            if (!slot->Out.Sync(why)) {
                error = path + ": " + why;
                Files.clear();
                return false;
            }
        }
        // A full disk is no reason to refuse: the header then waits for the
        // first row, which waits for the disk like any other.
        if (slot->Out.Size() == 0 && slot->Out.Append(Header(Exposure), why)) Host::SyncDirectory(Settings.Dir);
    }
    return true;
}

bool LogSink::Ready(File &f, const std::string &name, std::string &error) {
    const std::string path = Join(Settings.Dir, name);
    if (!(f.Out.IsOpen() && f.Day == name && f.Out.StillThere())) {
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
        std::uint64_t cut = 0;
        if (!f.Out.Open(path, cut, error)) {
            error = path + ": " + error;
            return false;
        }
        if (cut)
            std::fprintf(stderr, "zelprobe: %s: cut off an incomplete last line (%llu bytes)\n", path.c_str(),
                         static_cast<unsigned long long>(cut));
        f.Day = name;
    }
    if (!f.Events && f.Out.Size() == 0) {
        if (!f.Out.Append(Header(Exposure), error)) {
            error = path + ": " + error;
            return false;
        }
        // The new file's entry in its folder reaches the disk too.
        Host::SyncDirectory(Settings.Dir);
    }
    return true;
}

Sink::Result LogSink::Put(const std::string &slotKey, bool events, const std::string &name, const std::string &text,
                          std::int64_t timeMs) {
    std::unique_ptr<File> &slot = Files[slotKey];
    if (!slot) {
        slot = std::make_unique<File>();
        slot->Events = events;
    }
    File &f = *slot;
    std::string error;
    if (!Ready(f, name, error)) {
        Why = error;
        return Result::Retry;
    }
    if (!f.Out.Append(text, error)) {
        // The file stays open, and so locked: the next try appends to it.
        Why = Join(Settings.Dir, name) + ": " + error;
        return Result::Retry;
    }
    if (!events && timeMs > f.NewestMs) f.NewestMs = timeMs;
    if (!f.Dirty) {
        f.Dirty = true;
        f.DirtySince = std::chrono::steady_clock::now();
    }
    return Result::Ok;
}

void LogSink::ReportClockStep(const Record &r) {
    // Every probe notices the same step; it is told once.
    const auto now = std::chrono::steady_clock::now();
    const std::int64_t apart = r.StepMs > StepReported ? r.StepMs - StepReported : StepReported - r.StepMs;
    if (StepReported != 0 && now - StepReportedAt < std::chrono::seconds(10) && apart < 1000) return;
    StepReported = r.StepMs;
    StepReportedAt = now;
    const double step = static_cast<double>(r.StepMs) / 1000.0;
    std::fprintf(stderr,
                 "zelprobe: %s: the wall clock stepped %s by %s s against the monotonic clock (at %s); rows carry "
                 "the wall clock's time, so they go %s in time here\n",
                 Name().c_str(), step < 0 ? "back" : "forward", Number(step < 0 ? -step : step, "%.3f").c_str(),
                 UtcTimestamp(r.TimeMs).c_str(), step < 0 ? "back" : "forward");
}

Sink::Result LogSink::Write(const Record &r) {
    if (ReopenAsked.exchange(false)) {
        SyncAll(true);
        for (auto &kv : Files) kv.second->Out.Close();
        Instruments.Close();
    }
    if (!r.Identity) return Result::Ignored;
    const std::string &key = r.Identity->Key;
    // The instrument record goes first, with every creation and before any
    // row naming it.
    if (r.Kind == RecordKind::ProbeUp || r.Kind == RecordKind::Reading) {
        const std::string csv = Join(Settings.Dir, FileName(key, r.TimeMs));
        std::string error;
        if (!Instruments.Ensure(csv, *r.Identity, error)) {
            // The folder may have gone since the start: it is made again.
            std::string why;
            if (!Host::MakeDirectory(Settings.Dir, why) || !Instruments.Ensure(csv, *r.Identity, error)) {
                Why = error;
                return Result::Retry;
            }
        }
    }
    // A record already there writes nothing, so a ProbeUp says nothing about
    // whether writing works again: it is Ignored, as a gap is.
    Result result = Result::Ignored;
    if (r.Kind == RecordKind::Reading) {
        result = Put(key, false, FileName(key, r.TimeMs), Row(r, Exposure), r.TimeMs);
        if (result == Result::Ok) RowsWritten.fetch_add(1);
    } else {
        const std::string line = EventLine(r);
        if (line.empty()) return Result::Ignored;
        if (r.Kind == RecordKind::ClockStep) ReportClockStep(r);
        result = Put(key + EventsSuffix, true, FileName(key, r.TimeMs, EventsSuffix), line, r.TimeMs);
    }
    if (result == Result::Ok && Settings.Sync <= 0) SyncAll(true);
    return result;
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
            error = Join(Settings.Dir, f.Day) + ": " + error;
            if (Why != error) std::fprintf(stderr, "zelprobe: %s: sync failed: %s\n", Name().c_str(), error.c_str());
            Why = error;
            ok = false;
        } else if (f.NewestMs > LastOnDisk.load()) {
            LastOnDisk.store(f.NewestMs);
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

LogFileMetrics LogSink::Figures(std::size_t held) const {
    LogFileMetrics m;
    m.Dir = AsUtf8(Settings.Dir);  // label values are UTF-8
    m.Held = held;
    m.Written = Rows();
    const std::int64_t last = LastOnDisk.load();
    m.HasLastRow = last != 0;
    m.LastRowTime = static_cast<double>(last) / 1000.0;
    return m;
}

void LogSink::Close() {
    SyncAll(true);
    for (auto &kv : Files) kv.second->Out.Close();
    Instruments.Close();
}

}  // namespace Acquire
