// The acquisition engine and its sink set, with the simulated probe and
// sinks the tests hold: queues that overflow, sinks that retry or stall, the
// log files' day change under a clock the test sets.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acquire/Engine.h"
#include "acquire/Run.h"
#include "common/InstrumentRecord.h"
#include "common/Status.h"
#include "common/Text.h"
#include "host/Host.h"
#include "serve/Monitor.h"
#include "sinks/LogSink.h"
#include "sinks/RoundOrder.h"

using namespace Acquire;
namespace fs = std::filesystem;

namespace {

const auto Bound = std::chrono::seconds(60);

std::chrono::steady_clock::time_point Deadline() {
    return std::chrono::steady_clock::now() + Bound;
}

// Keeps what it is given; Write waits while the gate is shut, and answers
// Retry for the first RetriesLeft calls.
class HeldSink : public Sink {
public:
    explicit HeldSink(std::string name = "held") : Label(std::move(name)) {}
    std::string Name() const override { return Label; }
    bool Open(const Session &, std::string &) override { return true; }
    Result Write(const Record &r) override {
        std::unique_lock<std::mutex> lock(Mutex);
        Entered = true;
        Changed.notify_all();
        Changed.wait(lock, [&] { return !Shut; });
        if (RetriesLeft > 0) {
            --RetriesLeft;
            return Result::Retry;
        }
        Got.push_back(r);
        Changed.notify_all();
        return Result::Ok;
    }
    std::string Problem() const override { return "not now"; }

    void Open_() {
        std::lock_guard<std::mutex> hold(Mutex);
        Shut = false;
        Changed.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_until(lock, Deadline(), [&] { return Got.size() >= count; });
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_until(lock, Deadline(), [&] { return Entered; });
    }
    std::vector<Record> Taken() {
        std::lock_guard<std::mutex> hold(Mutex);
        return Got;
    }

    bool Shut = false;
    int RetriesLeft = 0;

private:
    std::string Label;
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Entered = false;
    std::vector<Record> Got;
};

RecordPtr Numbered(std::uint64_t n) {
    auto r = std::make_shared<Record>();
    r->Sequence = n;
    return r;
}

std::vector<std::uint64_t> Sequences(const std::vector<Record> &records) {
    std::vector<std::uint64_t> out;
    for (const Record &r : records) out.push_back(r.Kind == RecordKind::Gap ? 1000 + r.Dropped : r.Sequence);
    return out;
}

class TempFolder {
public:
    TempFolder() {
        Path = fs::temp_directory_path() / ("zelprobe-acquire-" + std::to_string(std::rand()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(Path);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    fs::path Path;
};

std::vector<std::string> Lines(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(SinkSet, FullQueueDropsItsOldestAndLeavesOneGapWithTheCount) {
    auto sink = std::make_shared<HeldSink>();
    sink->Shut = true;
    SinkSet set;
    set.Add(sink, 4);
    std::string error;
    ASSERT_TRUE(set.Open(Session(), error));
    set.Start();
    set.Emit(Numbered(1));
    ASSERT_TRUE(sink->WaitEntered());  // record 1 is with the sink, 2..11 queue up
    for (std::uint64_t n = 2; n <= 11; ++n) set.Emit(Numbered(n));
    EXPECT_EQ(set.Stats()[0].Dropped, 7u);
    sink->Open_();
    ASSERT_TRUE(sink->WaitFor(5));
    set.Close(Deadline());
    EXPECT_EQ(Sequences(sink->Taken()), (std::vector<std::uint64_t>{1, 1007, 9, 10, 11}));
}

TEST(SinkSet, RetryOffersTheSameRecordAgainAndKeepsTheOrder) {
    auto sink = std::make_shared<HeldSink>();
    sink->RetriesLeft = 3;
    SinkSet set;
    set.Add(sink);
    std::string error;
    ASSERT_TRUE(set.Open(Session(), error));
    set.Start();
    for (std::uint64_t n = 1; n <= 5; ++n) set.Emit(Numbered(n));
    ASSERT_TRUE(sink->WaitFor(5));
    EXPECT_TRUE(set.WaitIdle(Deadline()));
    set.Close(Deadline());
    EXPECT_EQ(Sequences(sink->Taken()), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(set.Stats()[0].Dropped, 0u);
}

TEST(SinkSet, StalledSinkHoldsUpNoOtherSink) {
    auto stalled = std::make_shared<HeldSink>("stalled"), other = std::make_shared<HeldSink>("other");
    stalled->Shut = true;
    SinkSet set;
    set.Add(stalled);
    set.Add(other);
    std::string error;
    ASSERT_TRUE(set.Open(Session(), error));
    set.Start();
    for (std::uint64_t n = 1; n <= 20; ++n) set.Emit(Numbered(n));
    EXPECT_TRUE(other->WaitFor(20));
    EXPECT_TRUE(stalled->Taken().empty());
    stalled->Open_();
    EXPECT_TRUE(stalled->WaitFor(20));
    set.Close(Deadline());
}

// Close waits in its own Close until the test lets it go; Write answers
// Fatal when told to.
class ClosingSink : public Sink {
public:
    std::string Name() const override { return "closing"; }
    bool Open(const Session &, std::string &) override { return true; }
    Result Write(const Record &) override { return Fail ? Result::Fatal : Result::Ok; }
    std::string Problem() const override { return "refused"; }
    void Close() override {
        std::unique_lock<std::mutex> lock(Mutex);
        Entered = true;
        Changed.notify_all();
        Changed.wait(lock, [&] { return !Stuck; });
        Closed = true;
        Changed.notify_all();
    }
    void Release() {
        std::lock_guard<std::mutex> hold(Mutex);
        Stuck = false;
        Changed.notify_all();
    }
    bool WaitClosed() {
        std::unique_lock<std::mutex> lock(Mutex);
        return Changed.wait_until(lock, Deadline(), [&] { return Closed; });
    }
    bool HasEntered() {
        std::lock_guard<std::mutex> hold(Mutex);
        return Entered;
    }

    bool Stuck = false;
    bool Fail = false;

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Entered = false, Closed = false;
};

// Opens and starts set with sink alone, and offers it one record.
bool StartWithOne(SinkSet &set, const std::shared_ptr<Sink> &sink) {
    set.Add(sink);
    std::string error;
    if (!set.Open(Session(), error)) return false;
    set.Start();
    set.Emit(Numbered(1));
    return true;
}

// Guards: a sink whose own Close never returns cannot hold a stop up past
// Close's bound; it is left running with what it uses.
TEST(SinkSet, CloseIsBoundedWhenASinksOwnCloseHangs) {
    auto sink = std::make_shared<ClosingSink>();
    sink->Stuck = true;
    {
        SinkSet set;
        ASSERT_TRUE(StartWithOne(set, sink));
        std::mutex m;
        std::condition_variable cv;
        bool returned = false;
        std::thread closer([&] {
            set.Close(std::chrono::steady_clock::now());
            std::lock_guard<std::mutex> hold(m);
            returned = true;
            cv.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(m);
            EXPECT_TRUE(cv.wait_until(lock, Deadline(), [&] { return returned; }))
                << "SinkSet::Close waited on a sink's Close without a bound";
        }
        if (!returned) sink->Release();  // lets the closer end, so the test can report
        closer.join();
        EXPECT_TRUE(sink->HasEntered());
    }
    // The sink's Close still finishes on the thread it was left on.
    sink->Release();
    EXPECT_TRUE(sink->WaitClosed());
}

// Guards: a sink stopped by a Fatal answer is closed by the set's Close, not
// before it, as every other sink is.
TEST(SinkSet, FailedSinkIsClosedByCloseOnly) {
    auto sink = std::make_shared<ClosingSink>();
    sink->Fail = true;
    SinkSet set;
    ASSERT_TRUE(StartWithOne(set, sink));
    ASSERT_TRUE(set.WaitIdle(Deadline()));
    EXPECT_TRUE(set.AnyFailed());
    EXPECT_FALSE(sink->HasEntered());
    set.Close(Deadline());
    EXPECT_TRUE(sink->HasEntered());
}

TEST(Engine, CommandsRunBetweenReadingsAndReachTheSinks) {
    auto sink = std::make_shared<HeldSink>();
    SinkSet set;
    set.Add(sink);
    std::string error;
    ASSERT_TRUE(set.Open(Session(), error));
    EngineConfig config;
    config.Probes = {{"Virtual", "SIMULATED"}};
    config.Interval = 0.01;
    Engine engine(config, set);
    set.Start();
    std::atomic<bool> stop(false);
    int status = -1;
    ASSERT_EQ(engine.Open(stop, error, status), Engine::OpenResult::Ok) << error;
    engine.Start();
    std::mutex m;
    std::condition_variable cv;
    int answered = -2;
    ASSERT_TRUE(engine.Submit(
        0, "range", [](ProbeHandle h) { return ZEL_SetRange(h, 2); },
        [&](int s) {
            std::lock_guard<std::mutex> hold(m);
            answered = s;
            cv.notify_all();
        }));
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_until(lock, Deadline(), [&] { return answered != -2; }));
    }
    EXPECT_EQ(answered, 0);
    EXPECT_FALSE(engine.Submit(
        5, "zero", [](ProbeHandle) { return 0; }, [](int) {}));
    ASSERT_TRUE(engine.Stop(Deadline()));
    set.Close(Deadline());
    bool up = false, command = false;
    std::uint64_t sequence = 0;
    for (const Record &r : sink->Taken()) {
        EXPECT_GT(r.Sequence, sequence);  // one probe's records in order
        sequence = r.Sequence;
        up = up || (r.Kind == RecordKind::ProbeUp && r.Identity->Generation == 1 && r.Identity->Key == "SIMULATED");
        command = command || (r.Kind == RecordKind::Command && r.Command == "range" && r.Status == 0);
        if (r.Kind == RecordKind::Reading) {
            EXPECT_TRUE(r.Usable);
        }
    }
    EXPECT_TRUE(up);
    EXPECT_TRUE(command);
}

// Writes that take longer in all than a stop by signal may: a busy disk.
class SlowSink : public Sink {
public:
    std::string Name() const override { return "slow"; }
    bool Open(const Session &, std::string &) override { return true; }
    Result Write(const Record &r) override {
        if (r.Kind == RecordKind::Reading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ++Readings;
        }
        return Result::Ok;
    }
    std::atomic<int> Readings{0};
};

TEST(Engine, RunThatEndsByItsCountWritesEveryReadingThroughASlowSink) {
    auto sink = std::make_shared<SlowSink>();
    SinkSet set;
    set.Add(sink);
    std::string error;
    ASSERT_TRUE(set.Open(Session(), error));
    EngineConfig config;
    config.Probes = {{"Virtual", "SIMULATED"}};
    config.Interval = 0.01;
    config.Count = 5;
    const int code = RunOnEngine(config, set, [](Engine &engine) {
        EXPECT_TRUE(engine.WaitFinished(Deadline()));
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sink->Readings.load(), 5);
}

TEST(Engine, ProbeThatCannotBeCreatedFailsTheOpenWithItsName) {
    SinkSet set;
    std::string what;
    ASSERT_TRUE(set.Open(Session(), what));
    EngineConfig config;
    config.Probes = {{"Virtual", "SIMULATED"}, {"No such model", "SIMULATED2"}};
    Engine engine(config, set);
    set.Start();
    std::atomic<bool> stop(false);
    int status = 0;
    EXPECT_EQ(engine.Open(stop, what, status), Engine::OpenResult::Failed);
    EXPECT_NE(status, 0);
    EXPECT_EQ(what, "creating a \"No such model\" probe on SIMULATED2");
    // The creating thread's detail, read there: the caller's thread has none of its own.
    EXPECT_EQ(engine.OpenDetail(),
              "ZEL_CreateProbe (No such model on SIMULATED2): \"No such model\" is no model label (the labels are "
              "case-sensitive)");
    EXPECT_TRUE(engine.Stop(Deadline()));
}

// What the command line prints for a failed call: the library's text, the
// detail under it, and the hints where they help.
TEST(Status, AFailureIsReportedWithItsDetailAndTheHintsThatHelp) {
    const std::string text3 = "zelprobe: opening: " + Describe(3) + "\n";
    const std::string ports = "  hint: `zelprobe ports` lists the ports of this machine\n";
#ifdef _WIN32
    const std::string refused = "ZEL_CreateProbe (QV-71xx on COM3): \\\\.\\COM3: CreateFileA: ERROR_ACCESS_DENIED";
    const std::string access = "  hint: another program holds the port open: close it, or choose another port\n";
#else
    const std::string refused = "ZEL_CreateProbe (QV-71xx on COM3): \\\\.\\COM3 is /dev/ttyUSB0: open: Permission denied";
#if defined(__linux__)
    const std::string access =
        "  hint: serial devices belong to the group dialout: `sudo usermod -aG dialout $USER`, then log in again\n";
#else
    const std::string access = "  hint: the device's permissions keep this user out (see `ls -l` of the device)\n";
#endif
#endif
    const std::string missing = "ZEL_CreateProbe (QV-71xx on COM3): \\\\.\\COM3 is /dev/ttyUSB9: open: No such file";
    const struct {
        const char *Rule;
        int Status;
        std::string Detail;
        std::string Printed;
    } cases[] = {
        {"a refused port: the detail, the ports and the access hint", 3, refused,
         text3 + "  " + refused + "\n" + ports + access},
        {"a missing device: the ports hint only", 3, missing, text3 + "  " + missing + "\n" + ports},
        {"no detail: the text and the ports hint", 3, "", text3 + ports},
        {"another status: its detail, no hint", 21, "ZEL_SetUnits: status 21",
         "zelprobe: opening: " + Describe(21) + "\n  ZEL_SetUnits: status 21\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        ReportStatus("opening", c.Status, c.Detail);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.Printed) << c.Rule;
    }
}

TEST(LogSink, FileNameKeepsOnlySafeCharactersAndTheUtcDay) {
    const std::int64_t day = 1767225600000;  // 2026-01-01T00:00:00Z
    const struct {
        const char *Key;
        std::int64_t Time;
        const char *Name;
    } cases[] = {
        {"COM3", day, "COM3_2026-01-01.csv"},
        {"ASRL3::INSTR", day - 1, "ASRL3__INSTR_2025-12-31.csv"},
        {"socket://10.0.0.2:4001", day + 86399999, "socket___10.0.0.2_4001_2026-01-01.csv"},
        {"../a b\\c", day, ".._a_b_c_2026-01-01.csv"},
        {"Probe-1_x.y", day, "Probe-1_x.y_2026-01-01.csv"},
    };
    for (const auto &c : cases) EXPECT_EQ(LogSink::FileName(c.Key, c.Time), c.Name) << c.Key;
}

TEST(LogSink, DayBoundaryUnderTheEngineStartsANewFileWithItsHeaderAndItsInstrumentRecord) {
    TempFolder folder;
    // 2026-03-01T23:59:59.500Z, then 100 ms further at every look.
    std::atomic<std::int64_t> now(1772409599500);
    EngineConfig config;
    config.Probes = {{"Virtual", "SIMULATED"}};
    config.Interval = 0;
    config.Count = 10;
    config.WallClockMs = [&now] { return now.fetch_add(100); };
    const InstrumentSources sources = LocalInstrumentSources();
    config.Describe = [&sources](std::size_t, ProbeHandle h, ProbeIdentity &id) { DescribeInstrument(sources, h, id); };
    LogSettings settings;
    settings.Dir = folder.Path.string();
    settings.Sync = 0;
    SinkSet set;
    set.Add(std::make_shared<LogSink>(settings));
    Session session;
    session.Probes = {{"SIMULATED", "Virtual"}};
    std::string error;
    ASSERT_TRUE(set.Open(session, error)) << error;
    Engine engine(config, set);
    set.Start();
    std::atomic<bool> stop(false);
    int status = 0;
    ASSERT_EQ(engine.Open(stop, error, status), Engine::OpenResult::Ok) << error;
    engine.Start();
    ASSERT_TRUE(engine.WaitFinished(Deadline()));
    ASSERT_TRUE(engine.Stop(Deadline()));
    set.Close(Deadline());

    const std::vector<std::string> before = Lines(folder.Path / "SIMULATED_2026-03-01.csv");
    const std::vector<std::string> after = Lines(folder.Path / "SIMULATED_2026-03-02.csv");
    ASSERT_GE(before.size(), 2u);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(before[0], "time,elapsed_s,probe,x,y,z,combined,units,status,text,record");
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(before.size() + after.size() - 2, 10u);
    for (std::size_t i = 1; i < before.size(); ++i) EXPECT_EQ(before[i].compare(0, 11, "2026-03-01T"), 0);
    for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i].compare(0, 11, "2026-03-02T"), 0);

    // Each day's rows name the one record, which each day's file holds.
    for (const char *day : {"2026-03-01", "2026-03-02"}) {
        const std::string stem = "SIMULATED_" + std::string(day);
        const std::vector<std::string> rows = Lines(folder.Path / (stem + ".csv"));
        const std::vector<std::string> records = Lines(folder.Path / (stem + ".instruments.jsonl"));
        ASSERT_EQ(records.size(), 1u) << day;
        const std::string id = rows.back().substr(rows.back().rfind(',') + 1);
        ASSERT_EQ(id.size(), 16u) << rows.back();
        EXPECT_EQ(records[0].compare(0, 29, "{\"record\":\"" + id + "\","), 0) << records[0];
        for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].substr(rows[i].size() - 16), id) << rows[i];
        EXPECT_NE(records[0].find("\"serial\":\"12345678\""), std::string::npos) << records[0];
    }
}

// Forwards to the sink it wraps and counts the answers it gave.
class CountingSink : public Sink {
public:
    explicit CountingSink(std::shared_ptr<Sink> inner) : Inner(std::move(inner)) {}
    std::string Name() const override { return Inner->Name(); }
    bool Open(const Session &session, std::string &error) override { return Inner->Open(session, error); }
    Result Write(const Record &r) override {
        const Result result = Inner->Write(r);
        ++Calls;
        return result;
    }
    void Flush() override { Inner->Flush(); }
    TimePoint NextFlush() const override { return Inner->NextFlush(); }
    void Close() override { Inner->Close(); }
    std::string Problem() const override { return Inner->Problem(); }
    std::atomic<int> Calls{0};

private:
    std::shared_ptr<Sink> Inner;
};

bool WaitUntil(const std::function<bool()> &condition) {
    const auto end = Deadline();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(LogSink, GapOfAQueueThatOverflowedWhileWritingFailsIsNoSignThatWritingWorksAgain) {
    TempFolder folder;
    LogSettings settings;
    settings.Dir = (folder.Path / "logs").string();
    fs::create_directories(folder.Path);
    auto files = std::make_shared<CountingSink>(std::make_shared<LogSink>(settings));
    SinkSet set;
    set.Add(files, 4);
    std::string error;
    // No probe named at the start, so no file is open when the folder goes.
    ASSERT_TRUE(set.Open(Session(), error)) << error;
    // Nothing can be written: the folder is gone and a file has its name.
    fs::remove_all(settings.Dir);
    std::ofstream(settings.Dir) << "in the way\n";
    auto id = std::make_shared<ProbeIdentity>();
    id->Key = "SIMULATED";
    auto reading = [&](std::uint64_t n) {
        auto r = std::make_shared<Record>();
        r->Identity = id;
        r->Sequence = n;
        r->TimeMs = 1772409600000;
        return r;
    };
    testing::internal::CaptureStderr();
    set.Start();
    set.Emit(reading(1));
    // Five failed tries: the sixth is 1.6 s away, with the row back in the queue.
    ASSERT_TRUE(WaitUntil([&] { return files->Calls.load() >= 5 && set.Stats()[0].Queued == 1; }));
    for (std::uint64_t n = 2; n <= 40; ++n) set.Emit(reading(n));
    // The gap heads the queue now, then the newest rows: the gap is taken,
    // the next row fails again and goes back.
    ASSERT_TRUE(WaitUntil([&] { return files->Calls.load() >= 7 && set.Stats()[0].Queued == 3; }));
    set.Close(std::chrono::steady_clock::now());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("writing again"), std::string::npos) << said;
    EXPECT_EQ(said.find("holding the readings"), said.rfind("holding the readings")) << said;
    EXPECT_GT(set.Stats()[0].Dropped, 0u);
}

TEST(LogSink, SecondWriterOfTheSameFilesIsRefusedAtItsOpenUntilTheFirstCloses) {
    TempFolder folder;
    LogSettings settings;
    settings.Dir = folder.Path.string();
    Session session;
    session.Probes = {{"SIMULATED", "Virtual"}};
    LogSink first(settings), second(settings);
    std::string error;
    ASSERT_TRUE(first.Open(session, error)) << error;
    EXPECT_FALSE(second.Open(session, error));
    EXPECT_NE(error.find("in use by another writer"), std::string::npos) << error;
    EXPECT_NE(error.find(LogSink::FileName("SIMULATED", 0).substr(0, 10)), std::string::npos) << error;
    first.Close();
    EXPECT_TRUE(second.Open(session, error)) << error;
    second.Close();
}

#ifndef _WIN32
TEST(AppendFile, WriteCutShortTakesBackOnlyItsOwnBytesNotThoseAppendedBehindIt) {
    // The lock keeps other loggers out, but it is advisory: whatever else
    // appended to the file must survive this writer's cut-back.
    TempFolder folder;
    fs::create_directories(folder.Path);
    const fs::path path = folder.Path / "rows.csv";
    Host::AppendFile file;
    std::uint64_t cut = 0;
    std::string error;
    ASSERT_TRUE(file.Open(path.string(), cut, error)) << error;
    ASSERT_TRUE(file.Append("mine 1\n", error)) << error;
    std::ofstream(path, std::ios::app | std::ios::binary) << "theirs 1\n";
    // A file-size limit 4 bytes past the end: the next row is cut short.
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit small = was;
    small.rlim_cur = static_cast<rlim_t>(fs::file_size(path) + 4);
    void (*before)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool wrote = file.Append("mine 2, longer than what the limit leaves\n", error);
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, before);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"mine 1", "theirs 1"}));
    ASSERT_TRUE(file.Append("mine 2\n", error)) << error;
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"mine 1", "theirs 1", "mine 2"}));
}
#endif

TEST(Engine, StepOfTheWallClockComesAsAClockStepRecordAndIntoTheEventsFile) {
    TempFolder folder;
    std::atomic<std::int64_t> shift(0);
    EngineConfig config;
    config.Probes = {{"Virtual", "SIMULATED"}};
    config.Interval = 0.01;
    config.WallClockMs = [&shift] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               shift.load();
    };
    LogSettings settings;
    settings.Dir = folder.Path.string();
    settings.Sync = 0;
    auto held = std::make_shared<HeldSink>();
    SinkSet set;
    set.Add(held);
    set.Add(std::make_shared<LogSink>(settings));
    Session session;
    session.Probes = {{"SIMULATED", "Virtual"}};
    std::string error;
    ASSERT_TRUE(set.Open(session, error)) << error;
    testing::internal::CaptureStderr();
    Engine engine(config, set);
    set.Start();
    std::atomic<bool> stop(false);
    int status = 0;
    ASSERT_EQ(engine.Open(stop, error, status), Engine::OpenResult::Ok) << error;
    engine.Start();
    ASSERT_TRUE(held->WaitFor(5));
    shift.store(-12000);  // the clock is set back 12 s
    const std::size_t before = held->Taken().size();
    ASSERT_TRUE(held->WaitFor(before + 5));
    ASSERT_TRUE(engine.Stop(Deadline()));
    set.Close(Deadline());
    const std::string said = testing::internal::GetCapturedStderr();

    std::vector<Record> steps;
    for (const Record &r : held->Taken())
        if (r.Kind == RecordKind::ClockStep) steps.push_back(r);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_LT(steps[0].StepMs, -11000);
    EXPECT_GT(steps[0].StepMs, -13000);
    // 12 s give or take the milliseconds between the two clocks' looks.
    EXPECT_NE(said.find("the wall clock stepped back by 1"), std::string::npos) << said;
    std::vector<std::string> events;
    for (const auto &entry : fs::directory_iterator(folder.Path))
        if (entry.path().string().find(".events.jsonl") != std::string::npos)
            for (const std::string &line : Lines(entry.path())) events.push_back(line);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("\"probe\":\"SIMULATED\",\"event\":\"clock_step\",\"step_s\":-1"), std::string::npos)
        << events[0];
}

TEST(RoundOrder, RowsComeInRoundsInTheOrderNamedAndEndWithTheFirstFailedRound) {
    // Each step: the probe that delivers a reading and whether it was usable;
    // the rows released, as probe and its reading number.
    struct Step {
        std::size_t Probe;
        bool Usable;
        const char *Released;
    };
    const struct {
        const char *Name;
        std::uint64_t Count;
        std::vector<Step> Steps;
        const char *Rest;
    } cases[] = {
        {"the slower probe holds its round",
         0,
         {{1, true, ""}, {1, true, ""}, {0, true, "0.1 1.1 "}, {0, true, "0.2 1.2 "}},
         ""},
        {"a probe at its count leaves the rounds", 1, {{0, true, ""}, {1, true, "0.1 1.1 "}, {1, true, ""}}, ""},
        {"a failure is the last round shown",
         0,
         {{0, true, ""}, {0, false, ""}, {0, true, ""}, {1, true, "0.1 1.1 "}, {1, true, "0.2 1.2 "}, {1, true, ""}},
         ""},
        {"what is held comes out at the end", 0, {{0, true, ""}, {0, true, ""}}, "0.1 0.2 "},
    };
    for (const auto &c : cases) {
        RoundOrder order(2, c.Count, true);
        std::vector<std::uint64_t> taken(2, 0);
        auto text = [](const std::vector<RecordPtr> &rows) {
            std::string out;
            for (const RecordPtr &r : rows)
                out += std::to_string(r->Identity->Index) + "." + std::to_string(r->Sequence) + " ";
            return out;
        };
        std::vector<std::shared_ptr<ProbeIdentity>> ids;
        for (std::size_t i = 0; i < 2; ++i) {
            ids.push_back(std::make_shared<ProbeIdentity>());
            ids.back()->Index = i;
        }
        for (const Step &step : c.Steps) {
            auto r = std::make_shared<Record>();
            r->Identity = ids[step.Probe];
            r->Sequence = ++taken[step.Probe];
            r->Usable = step.Usable;
            EXPECT_EQ(text(order.Add(r)), step.Released) << c.Name;
        }
        EXPECT_EQ(text(order.Rest()), c.Rest) << c.Name;
    }
}

TEST(Text, UtcTimestampOfEveryThreadIsTheCivilUtcTime) {
    const struct {
        std::int64_t Ms;
        const char *Text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {1709208000123, "2024-02-29T12:00:00.123Z"},
        {1772409599500, "2026-03-01T23:59:59.500Z"},
        {4102444800000, "2100-01-01T00:00:00.000Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
    };
    for (const auto &c : cases) EXPECT_EQ(UtcTimestamp(c.Ms), c.Text) << c.Ms;
}

TEST(Monitor, LogKeepsTheLatestReadingsUpToItsBoundAndCountsTheRest) {
    Monitor monitor({{"Virtual", "SIMULATED"}}, 3);
    auto id = std::make_shared<ProbeIdentity>();
    id->Key = "SIMULATED";
    id->Units = "V/m";
    Record up;
    up.Kind = RecordKind::ProbeUp;
    up.Identity = id;
    monitor.Write(up);
    for (int n = 1; n <= 5; ++n) {
        Record r;
        r.Identity = id;
        r.Usable = true;
        r.Combined = static_cast<float>(n);
        r.Units = "V/m";
        r.Elapsed = n;
        monitor.Write(r);
    }
    std::lock_guard<std::mutex> hold(monitor.Lock());
    const ProbeState &p = monitor.States()[0];
    ASSERT_EQ(p.Log.size(), 3u);
    EXPECT_EQ(p.Log.front().Combined, 3.0f);
    EXPECT_EQ(p.LogDropped, 2u);
    // The statistics still cover every reading.
    EXPECT_EQ(p.Stats.Count, 5);
    EXPECT_EQ(p.Stats.Min, 1.0);
    EXPECT_EQ(p.Units(p.Log.back()), "V/m");
}
