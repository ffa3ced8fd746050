#include "Monitor.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "../Options.h"
#include "Json.h"

namespace {

using TextExport = int(ZEL_CALL *)(ProbeHandle, char *, int);

std::string ProbeText(TextExport get, ProbeHandle h) {
    char buffer[1024];
    if (get(h, buffer, sizeof buffer) != 0) return std::string();
    return Json::FromAnsi(buffer);
}

// Battery and temperature change slowly and cost the line a transaction
// each, so they are read once per this many seconds.
const double SupplyPeriod = 10.0;

}  // namespace

bool ReadingUsable(int status) {
    return status == 0 || status == 10 || status == 26 || status == 27 || status == 30;
}

std::string StatusText(int status) {
    char text[256];
    ZEL_GetErrorDescription(status, text, sizeof text);
    std::string t = Json::FromAnsi(text);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n')) t.pop_back();
    return t;
}

const std::string &ProbeState::Units(const Sample &s) const {
    static const std::string none;
    return s.UnitsIndex >= 0 && static_cast<std::size_t>(s.UnitsIndex) < UnitsSeen.size() ? UnitsSeen[s.UnitsIndex]
                                                                                          : none;
}

Monitor::Monitor(std::vector<ProbeEntry> entries, double interval, std::string libraryName)
    : Interval(interval), LibraryName(std::move(libraryName)) {
    for (ProbeEntry &s : entries) {
        ProbeState p;
        p.Name = s.Connection;
        p.Entry = std::move(s);
        Probes.push_back(std::move(p));
    }
    Queues.resize(Probes.size());
}

Monitor::~Monitor() {
    Close();
}

bool Monitor::Open(std::string &error, int &status) {
    for (std::size_t i = 0; i < Probes.size(); ++i) {
        ProbeState &p = Probes[i];
        ProbeHandle h = nullptr;
        // Library names must differ between probes of one process.
        const std::string name = Probes.size() == 1 ? LibraryName : LibraryName + " " + p.Name;
        status = ZEL_CreateProbe(name.c_str(), &h, p.Entry.Connection.c_str(), p.Entry.Label.c_str());
        if (status != 0) {
            if (h) ZEL_RemoveProbe(h);
            error = "creating a \"" + p.Entry.Label + "\" probe on " + p.Entry.Connection;
            Close();
            return false;
        }
        Handles.push_back(h);
        p.Model = ProbeText(ZEL_Model, h);
        p.Serial = ProbeText(ZEL_SerialNumber, h);
        p.Firmware = ProbeText(ZEL_Firmware, h);
        p.Calibration = ProbeText(ZEL_CalibrationDate, h);
        p.UnitsSeen.push_back(ProbeText(ZEL_GetUnitsString, h));
        ReadSupply(i);
        ReadChoices(i);
    }
    return true;
}

void Monitor::ReadChoices(std::size_t i) {
    ChoiceList lists[2];
    const int settings[2] = {ZELX_CHOICES_RANGE, ZELX_CHOICES_UNITS};
    for (int k = 0; k < 2; ++k) {
        char text[2048];
        int current = -1;
        if (ZELX_GetChoices(Handles[i], settings[k], &current, text, sizeof text) != 0) continue;
        lists[k].Current = current;
        std::string all = text;
        for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = all.substr(at, end - at);
            const std::size_t tab = line.find('\t');
            int code = 0;
            if (tab != std::string::npos && ParseInt(line.substr(0, tab), code))
                lists[k].Options.emplace_back(code, Json::FromAnsi(line.substr(tab + 1)));
        }
    }
    std::lock_guard<std::mutex> hold(Mutex);
    Probes[i].Ranges = std::move(lists[0]);
    Probes[i].UnitsChoices = std::move(lists[1]);
}

void Monitor::ReadSupply(std::size_t i) {
    int battery = 0, temperature = 0;
    const bool hasBattery = ZEL_ReadBatterySynchronous(Handles[i], &battery) == 0;
    const bool hasTemperature = ZEL_ReadTemperatureSynchronous(Handles[i], &temperature) == 0;
    std::lock_guard<std::mutex> hold(Mutex);
    ProbeState &p = Probes[i];
    // A failed look keeps the last known value; the reading's status tells
    // what went wrong with the line.
    if (hasBattery) {
        p.HasBattery = true;
        p.Battery = battery;
    }
    if (hasTemperature) {
        p.HasTemperature = true;
        p.Temperature = temperature;
    }
}

void Monitor::Start(Published published) {
    Publish = std::move(published);
    Started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < Handles.size(); ++i) Workers.emplace_back([this, i] { Loop(i); });
}

void Monitor::Close() {
    {
        std::lock_guard<std::mutex> hold(Mutex);
        Stopping = true;
    }
    Wake.notify_all();
    for (std::thread &w : Workers)
        if (w.joinable()) w.join();
    Workers.clear();
    for (ProbeHandle h : Handles) ZEL_RemoveProbe(h);
    Handles.clear();
    // Commands that never ran are answered, so no request waits forever.
    std::deque<Pending> left;
    {
        std::lock_guard<std::mutex> hold(Mutex);
        for (std::deque<Pending> &q : Queues)
            while (!q.empty()) {
                left.push_back(std::move(q.front()));
                q.pop_front();
            }
    }
    for (Pending &p : left) p.Finished(-1);
}

bool Monitor::Submit(std::size_t probe, Call call, Done done) {
    if (probe >= Probes.size()) return false;
    {
        std::lock_guard<std::mutex> hold(Mutex);
        if (Stopping) return false;
        Queues[probe].push_back({std::move(call), std::move(done)});
    }
    Wake.notify_all();
    return true;
}

std::size_t Monitor::Index(const std::string &name) const {
    for (std::size_t i = 0; i < Probes.size(); ++i)
        if (Probes[i].Name == name) return i;
    return static_cast<std::size_t>(-1);
}

void Monitor::ResetStatistics(std::size_t probe) {
    std::lock_guard<std::mutex> hold(Mutex);
    if (probe < Probes.size()) Probes[probe].Stats = Statistics();
}

void Monitor::RunPending(std::size_t i, std::unique_lock<std::mutex> &lock) {
    while (!Queues[i].empty()) {
        Pending p = std::move(Queues[i].front());
        Queues[i].pop_front();
        lock.unlock();
        int status = p.Run(Handles[i]);
        ReadChoices(i);  // a range or units command changes what is in force
        p.Finished(status);
        lock.lock();
    }
}

void Monitor::ReadOne(std::size_t i) {
    ProbeHandle h = Handles[i];
    float x = 0, y = 0, z = 0, combined = 0;
    const int status = ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined);
    const auto wall = std::chrono::system_clock::now();
    const std::string units = ProbeText(ZEL_GetUnitsString, h);
    const std::string text = StatusText(status);

    std::lock_guard<std::mutex> hold(Mutex);
    ProbeState &p = Probes[i];
    Sample s;
    s.TimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
    s.Elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    s.Status = status;
    if (ReadingUsable(status)) {
        s.X = x;
        s.Y = y;
        s.Z = z;
        s.Combined = combined;
    }
    std::size_t u = 0;
    while (u < p.UnitsSeen.size() && p.UnitsSeen[u] != units) ++u;
    if (u == p.UnitsSeen.size()) p.UnitsSeen.push_back(units);
    s.UnitsIndex = static_cast<int>(u);

    p.Last = s;
    p.HasLast = true;
    p.LastText = text;
    if (ReadingUsable(status)) {
        p.LastGood = s;
        Statistics &st = p.Stats;
        if (st.Count == 0 || combined < st.Min) st.Min = combined;
        if (st.Count == 0 || combined > st.Max) st.Max = combined;
        st.Sum += combined;
        ++st.Count;
    }
    p.Log.push_back(s);
    if (Publish) Publish(p, s);
}

void Monitor::Loop(std::size_t i) {
    auto supplyDue = Started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(SupplyPeriod));
    const auto step =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(Interval));
    auto due = Started;
    std::unique_lock<std::mutex> lock(Mutex);
    while (!Stopping) {
        RunPending(i, lock);
        if (Stopping) break;
        if (std::chrono::steady_clock::now() < due) {
            Wake.wait_until(lock, due, [this, i] { return Stopping || !Queues[i].empty(); });
            continue;
        }
        lock.unlock();
        ReadOne(i);
        const auto now = std::chrono::steady_clock::now();
        if (now >= supplyDue) {
            ReadSupply(i);
            supplyDue = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(SupplyPeriod));
        }
        // Readings stay on their grid; a reading that overran skips the
        // slots it missed instead of catching up in a burst.
        due += step;
        if (due < now && step.count() > 0) due += ((now - due) / step + 1) * step;
        lock.lock();
    }
}
