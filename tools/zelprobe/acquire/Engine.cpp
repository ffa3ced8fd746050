#include "Engine.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "../common/Status.h"

namespace Acquire {

namespace {

using TextExport = int(ZEL_CALL *)(ProbeHandle, char *, int);

std::string ProbeText(TextExport get, ProbeHandle h) {
    char buffer[1024];
    if (get(h, buffer, sizeof buffer) != 0) return std::string();
    return buffer;
}

std::string LastErrorDetail() {
    char buffer[1024];
    if (ZELX_LastErrorDetail(buffer, sizeof buffer) != 0) return std::string();
    return buffer;
}

// How far the wall clock may move against the monotonic one before it
// counts as a step (a set clock, a resumed machine), in milliseconds.
const std::int64_t ClockStepMs = 1000;

Engine::Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Engine::Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

bool LineError(int status) {
    return status == 9 || status == 5 || status == 3 || status == 4;
}

struct Engine::State {
    std::string OpenDetail;  // the library's detail of the creation Open reports
    struct Pending {
        std::string Name;
        Call Run;
        Done Finished;
    };
    struct Probe {
        ProbeRequest Request;
        std::string Name;  // inside the library
        ProbeHandle Handle = nullptr;
        std::shared_ptr<const ProbeIdentity> Identity;
        std::deque<Pending> Queue;
        std::thread Thread;
        bool Created = false, CreateDone = false, Ended = false, Finished = false;
        int CreateStatus = 0;
        std::string CreateDetail;  // the library's detail of a failed creation
        std::uint64_t Sequence = 0;
        bool HasBattery = false, HasTemperature = false;
        int Battery = 0, Temperature = 0;
        ProbeStats Stats;
        bool Out = false;  // without a usable reading since OutSince
        Clock::time_point OutSince;
        Clock::time_point LastGood;
        bool HasClockOffset = false;
        std::int64_t ClockOffset = 0;  // wall clock minus monotonic clock, ms, as last seen
    };

    EngineConfig Config;
    SinkSet &Sinks;
    std::vector<Probe> Probes;
    mutable std::mutex Mutex;
    std::condition_variable Wake, Changed;
    bool Running = false, Stopping = false;
    Clock::time_point Start = Clock::now();

    State(EngineConfig config, SinkSet &sinks) : Config(std::move(config)), Sinks(sinks) {}

    std::int64_t NowMs() const {
        if (Config.WallClockMs) return Config.WallClockMs();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // A record of probe i stamped now; the engine's lock is not held. A step
    // of the wall clock since the probe's last record goes to the sinks
    // first, as a ClockStep record.
    std::shared_ptr<Record> Make(std::size_t i, RecordKind kind) {
        auto r = std::make_shared<Record>();
        std::shared_ptr<Record> step;
        {
            std::lock_guard<std::mutex> hold(Mutex);
            Probe &p = Probes[i];
            const Clock::time_point now = Clock::now();
            const std::int64_t wall = NowMs();
            const std::int64_t offset =
                wall - std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
            const std::int64_t moved = offset - p.ClockOffset;
            if (p.HasClockOffset && (moved > ClockStepMs || moved < -ClockStepMs)) {
                step = std::make_shared<Record>();
                step->Kind = RecordKind::ClockStep;
                step->Identity = p.Identity;
                step->Sequence = ++p.Sequence;
                step->TimeMs = wall;
                step->Elapsed = std::chrono::duration<double>(now - Start).count();
                step->StepMs = moved;
            }
            if (!p.HasClockOffset || step) p.ClockOffset = offset;
            p.HasClockOffset = true;
            r->Kind = kind;
            r->Identity = p.Identity;
            r->Sequence = ++p.Sequence;
            r->TimeMs = wall;
            r->Elapsed = std::chrono::duration<double>(now - Start).count();
            r->HasBattery = p.HasBattery;
            r->HasTemperature = p.HasTemperature;
            r->Battery = p.Battery;
            r->Temperature = p.Temperature;
            r->Units = p.Identity ? p.Identity->Units : std::string();
        }
        if (step) Sinks.Emit(step);
        return r;
    }

    // Creates probe i; on success stores its handle and a new identity.
    int Create(std::size_t i) {
        Probe &p = Probes[i];
        ProbeHandle h = nullptr;
        const int status = ZEL_CreateProbe(p.Name.c_str(), &h, p.Request.Connection.c_str(), p.Request.Label.c_str());
        if (status != 0) {
            // A detected probe whose initialisation failed comes back registered.
            if (h) ZEL_RemoveProbe(h);
            return status;
        }
        auto id = std::make_shared<ProbeIdentity>();
        id->Index = i;
        id->Key = p.Request.Connection;
        id->Label = p.Request.Label;
        id->Model = ProbeText(ZEL_Model, h);
        id->Serial = ProbeText(ZEL_SerialNumber, h);
        id->Firmware = ProbeText(ZEL_Firmware, h);
        id->Calibration = ProbeText(ZEL_CalibrationDate, h);
        id->Units = ProbeText(ZEL_GetUnitsString, h);
        id->CreatedMs = NowMs();
        std::lock_guard<std::mutex> hold(Mutex);
        id->Generation = p.Identity ? p.Identity->Generation + 1 : 1;
        p.Identity = std::move(id);
        p.Handle = h;
        return 0;
    }

    // Completes probe i's identity once it is prepared (Describe).
    void Describe(std::size_t i) {
        if (!Config.Describe) return;
        Probe &p = Probes[i];
        ProbeHandle h;
        std::shared_ptr<ProbeIdentity> id;
        {
            std::lock_guard<std::mutex> hold(Mutex);
            h = p.Handle;
            id = std::make_shared<ProbeIdentity>(*p.Identity);
        }
        Config.Describe(i, h, *id);
        std::lock_guard<std::mutex> hold(Mutex);
        p.Identity = std::move(id);
    }

    // A re-created probe gets the settings again; a refusal counts as a failed
    // attempt and leaves no probe behind.
    int Prepared(std::size_t i) {
        if (!Config.Prepare) return 0;
        Probe &p = Probes[i];
        std::string what;
        const int status = Config.Prepare(i, p.Handle, what);
        if (status == 0) return 0;
        ProbeHandle h;
        {
            std::lock_guard<std::mutex> hold(Mutex);
            h = p.Handle;
            p.Handle = nullptr;
        }
        ZEL_RemoveProbe(h);
        return status;
    }

    void ReadSupply(std::size_t i) {
        int battery = 0, temperature = 0;
        ProbeHandle h = Probes[i].Handle;
        const bool hasBattery = ZEL_ReadBatterySynchronous(h, &battery) == 0;
        const bool hasTemperature = ZEL_ReadTemperatureSynchronous(h, &temperature) == 0;
        {
            std::lock_guard<std::mutex> hold(Mutex);
            Probe &p = Probes[i];
            // A failed look keeps the last known value; the readings tell
            // what is wrong with the line.
            if (hasBattery) {
                p.HasBattery = true;
                p.Battery = battery;
            }
            if (hasTemperature) {
                p.HasTemperature = true;
                p.Temperature = temperature;
            }
        }
        Sinks.Emit(Make(i, RecordKind::Supply));
    }

    // Runs the commands waiting for probe i; the lock is held on entry and exit.
    void RunPending(std::size_t i, std::unique_lock<std::mutex> &lock) {
        Probe &p = Probes[i];
        while (!p.Queue.empty()) {
            Pending job = std::move(p.Queue.front());
            p.Queue.pop_front();
            ProbeHandle h = p.Handle;
            lock.unlock();
            const int status = h ? job.Run(h) : 9;
            auto r = Make(i, RecordKind::Command);
            r->Command = job.Name;
            r->Status = status;
            Sinks.Emit(r);
            // A command may change the settings the record names: readings
            // after it name a new record when they did.
            if (status == 0 && h) Describe(i);
            job.Finished(status);
            lock.lock();
        }
    }

    int Reading(std::size_t i, std::int64_t slot) {
        Probe &p = Probes[i];
        float x = 0, y = 0, z = 0, combined = 0;
        const int status = ZEL_ReadFieldSynchronous(p.Handle, &x, &y, &z, &combined);
        const std::string units = ProbeText(ZEL_GetUnitsString, p.Handle);
        auto r = Make(i, RecordKind::Reading);
        r->Slot = slot;
        r->Status = status;
        r->Usable = Usable(status);
        r->Units = units;
        if (r->Usable) {
            r->X = x;
            r->Y = y;
            r->Z = z;
            r->Combined = combined;
        }
        const auto now = Clock::now();
        {
            std::lock_guard<std::mutex> hold(Mutex);
            ++p.Stats.Readings;
            if (r->Usable) {
                if (p.Out) p.Stats.SecondsWithout += std::chrono::duration<double>(now - p.OutSince).count();
                p.Out = false;
                p.LastGood = now;
            } else {
                ++p.Stats.Failures[status];
                if (!p.Out) {
                    p.Out = true;
                    p.OutSince = p.LastGood;
                }
            }
        }
        if (Config.Annotate) Config.Annotate(i, *r);
        Sinks.Emit(r);
        return status;
    }

    // Waits until the time point or a stop, running commands that come
    // meanwhile; false when stopping.
    bool Pause(std::size_t i, Clock::time_point until, std::unique_lock<std::mutex> &lock) {
        for (;;) {
            RunPending(i, lock);
            if (Stopping) return false;
            if (Clock::now() >= until) return true;
            Wake.wait_until(lock, until, [&] { return Stopping || !Probes[i].Queue.empty(); });
        }
    }

    // The probe failed LostAfter times with a line error: remove it and
    // create it again until it answers. False when stopping.
    bool Recover(std::size_t i, std::unique_lock<std::mutex> &lock) {
        Probe &p = Probes[i];
        lock.unlock();
        Sinks.Emit(Make(i, RecordKind::ProbeLost));
        ZEL_RemoveProbe(p.Handle);
        lock.lock();
        p.Handle = nullptr;
        double delay = Config.RetryFirst;
        for (int attempt = 1;; ++attempt) {
            if (!Pause(i, Clock::now() + Seconds(delay), lock)) return false;
            lock.unlock();
            int status = Create(i);
            if (status == 0) status = Prepared(i);
            if (status == 0) {
                Describe(i);
                Sinks.Emit(Make(i, RecordKind::ProbeUp));
                lock.lock();
                ++p.Stats.Recoveries;
                return true;
            }
            delay = std::min(delay * 2, Config.RetryMax);
            auto r = Make(i, RecordKind::Retry);
            r->Status = status;
            r->Attempt = attempt;
            r->RetryIn = delay;
            Sinks.Emit(r);
            lock.lock();
        }
    }

    void Loop(std::size_t i) {
        Probe &p = Probes[i];
        const int created = Create(i);
        // This thread's own: read before any other call of the library.
        const std::string detail = created != 0 ? LastErrorDetail() : std::string();
        {
            std::unique_lock<std::mutex> lock(Mutex);
            p.CreateStatus = created;
            p.CreateDetail = detail;
            p.Created = created == 0;
            p.CreateDone = true;
            Changed.notify_all();
            Wake.wait(lock, [&] { return Running || Stopping; });
            if (Stopping) p.Created = false;
        }
        if (p.Created) Read(i);
        ProbeHandle h = nullptr;
        {
            std::lock_guard<std::mutex> hold(Mutex);
            h = p.Handle;
            p.Handle = nullptr;
        }
        if (h) ZEL_RemoveProbe(h);
        std::lock_guard<std::mutex> hold(Mutex);
        p.Finished = true;
        p.Ended = true;
        // Commands that never ran are answered, so no submitter waits forever.
        for (Pending &job : p.Queue) job.Finished(-1);
        p.Queue.clear();
        Changed.notify_all();
    }

    void Read(std::size_t i) {
        const auto step = Seconds(Config.Interval);
        const bool supply = Config.SupplyPeriod > 0;
        auto supplyDue = Start + Seconds(Config.SupplyPeriod);
        std::int64_t slot = 0;
        int failedInRow = 0;
        std::unique_lock<std::mutex> lock(Mutex);
        for (std::uint64_t done = 0; Config.Count == 0 || done < Config.Count; ++done) {
            if (!Pause(i, Start + step * slot, lock)) return;
            lock.unlock();
            const int status = Reading(i, slot);
            const auto now = Clock::now();
            if (supply && now >= supplyDue && Usable(status)) {
                ReadSupply(i);
                supplyDue = now + Seconds(Config.SupplyPeriod);
            }
            lock.lock();
            if (!Usable(status) && Config.StopOnFailure) break;
            failedInRow = LineError(status) ? failedInRow + 1 : 0;
            if (Config.Recover && failedInRow >= Config.LostAfter) {
                failedInRow = 0;
                if (!Recover(i, lock)) return;
            }
            ++slot;
            // On the grid; a reading that overran skips the slots it missed.
            const auto after = Clock::now();
            if (step.count() > 0 && Start + step * slot < after) slot = (after - Start) / step + 1;
        }
        Probes[i].Finished = true;
        Changed.notify_all();
        // Done reading: commands are still answered until Stop.
        while (!Stopping) {
            RunPending(i, lock);
            if (Stopping) break;
            Wake.wait(lock, [&] { return Stopping || !Probes[i].Queue.empty(); });
        }
    }
};

Engine::Engine(EngineConfig config, SinkSet &sinks) : Shared(std::make_shared<State>(std::move(config), sinks)) {
    State &s = *Shared;
    const bool many = s.Config.Probes.size() > 1;
    for (const ProbeRequest &request : s.Config.Probes) {
        State::Probe p;
        p.Request = request;
        // Library names must differ between probes of one process.
        p.Name = many ? s.Config.LibraryName + " " + request.Connection : s.Config.LibraryName;
        p.Stats.Key = request.Connection;
        s.Probes.push_back(std::move(p));
    }
}

Engine::~Engine() {
    Stop(Clock::time_point::max());
}

const std::string &Engine::OpenDetail() const {
    return Shared->OpenDetail;
}

Engine::OpenResult Engine::Open(const std::atomic<bool> &stop, std::string &what, int &status) {
    State &s = *Shared;
    // Probes on different ports exchange in parallel only with a lock per
    // port; it must be chosen before the first probe exists.
    if (s.Probes.size() > 1 && (status = ZELX_SetPortLockScope(1)) != 0) {
        what = "choosing a lock per port";
        return OpenResult::Failed;
    }
    std::shared_ptr<State> shared = Shared;
    for (std::size_t i = 0; i < s.Probes.size(); ++i)
        s.Probes[i].Thread = std::thread([shared, i] { shared->Loop(i); });
    {
        std::unique_lock<std::mutex> lock(s.Mutex);
        auto all = [&] {
            for (const State::Probe &p : s.Probes)
                if (!p.CreateDone) return false;
            return true;
        };
        // The stop flag is set from a signal handler: look at it often.
        while (!all()) {
            if (stop.load()) return OpenResult::Interrupted;
            s.Changed.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    for (const State::Probe &p : s.Probes)
        if (!p.Created) {
            what = "creating a \"" + p.Request.Label + "\" probe on " + p.Request.Connection;
            status = p.CreateStatus;
            s.OpenDetail = p.CreateDetail;
            return OpenResult::Failed;
        }
    if (s.Config.Prepare)
        for (std::size_t i = 0; i < s.Probes.size(); ++i)
            if ((status = s.Config.Prepare(i, s.Probes[i].Handle, what)) != 0) return OpenResult::Failed;
    for (std::size_t i = 0; i < s.Probes.size(); ++i) {
        s.Describe(i);
        if (s.Config.SupplyPeriod > 0) s.ReadSupply(i);
        s.Sinks.Emit(s.Make(i, RecordKind::ProbeUp));
    }
    return OpenResult::Ok;
}

void Engine::Start() {
    State &s = *Shared;
    {
        std::lock_guard<std::mutex> hold(s.Mutex);
        if (s.Running || s.Stopping) return;
        s.Start = Clock::now();
        s.Running = true;
        for (State::Probe &p : s.Probes) p.LastGood = s.Start;
    }
    s.Wake.notify_all();
}

bool Engine::Submit(std::size_t probe, const std::string &name, Call call, Done done) {
    State &s = *Shared;
    {
        std::lock_guard<std::mutex> hold(s.Mutex);
        if (probe >= s.Probes.size() || s.Stopping || s.Probes[probe].Ended) return false;
        s.Probes[probe].Queue.push_back({name, std::move(call), std::move(done)});
    }
    s.Wake.notify_all();
    return true;
}

bool Engine::WaitFinished(Clock::time_point deadline) {
    State &s = *Shared;
    std::unique_lock<std::mutex> lock(s.Mutex);
    return s.Changed.wait_until(lock, deadline, [&] {
        for (const State::Probe &p : s.Probes)
            if (!p.Finished) return false;
        return true;
    });
}

bool Engine::Stop(Clock::time_point deadline) {
    State &s = *Shared;
    {
        std::lock_guard<std::mutex> hold(s.Mutex);
        s.Stopping = true;
    }
    s.Wake.notify_all();
    bool ended = true;
    {
        std::unique_lock<std::mutex> lock(s.Mutex);
        ended = s.Changed.wait_until(lock, deadline, [&] {
            for (const State::Probe &p : s.Probes)
                if (p.Thread.joinable() && !p.Ended) return false;
            return true;
        });
    }
    for (State::Probe &p : s.Probes) {
        if (!p.Thread.joinable()) continue;
        bool done;
        {
            std::lock_guard<std::mutex> hold(s.Mutex);
            done = p.Ended;
        }
        // A thread still inside the library keeps the shared state alive.
        if (done)
            p.Thread.join();
        else
            p.Thread.detach();
    }
    return ended;
}

std::size_t Engine::Count() const {
    return Shared->Probes.size();
}

std::vector<ProbeStats> Engine::Stats() const {
    const State &s = *Shared;
    std::lock_guard<std::mutex> hold(s.Mutex);
    std::vector<ProbeStats> out;
    const auto now = Clock::now();
    for (const State::Probe &p : s.Probes) {
        ProbeStats st = p.Stats;
        if (p.Out) st.SecondsWithout += std::chrono::duration<double>(now - p.OutSince).count();
        out.push_back(st);
    }
    return out;
}

Engine::Clock::time_point Engine::Started() const {
    std::lock_guard<std::mutex> hold(Shared->Mutex);
    return Shared->Start;
}

}  // namespace Acquire
