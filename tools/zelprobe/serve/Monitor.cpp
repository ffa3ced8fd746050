#include "Monitor.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "../common/Json.h"
#include "../common/Text.h"

const std::string &ProbeState::Units(const Sample &s) const {
    static const std::string none;
    return s.UnitsIndex >= 0 && static_cast<std::size_t>(s.UnitsIndex) < UnitsSeen.size() ? UnitsSeen[s.UnitsIndex]
                                                                                          : none;
}

Monitor::Monitor(std::vector<ProbeEntry> entries, std::size_t logLimit) : Limit(logLimit) {
    for (ProbeEntry &s : entries) {
        ProbeState p;
        // The name as given (UTF-8 on Linux), not a library text.
        p.Name = AsUtf8(s.Connection);
        p.Entry = std::move(s);
        Probes.push_back(std::move(p));
    }
}

void Monitor::Start(Published published, Submitter submit) {
    OnReading = std::move(published);
    SubmitCall = std::move(submit);
}

bool Monitor::Submit(std::size_t probe, Call call, Done done) {
    if (probe >= Probes.size() || !SubmitCall) return false;
    // A range or units command changes what is in force, and the names with it.
    return SubmitCall(
        probe,
        [this, probe, call = std::move(call)](ProbeHandle h) {
            const int status = call ? call(h) : 0;
            ReadChoices(probe, h);
            return status;
        },
        std::move(done));
}

void Monitor::ReadChoices(std::size_t i, ProbeHandle h) {
    ChoiceList lists[2];
    const int settings[2] = {ZELX_CHOICES_RANGE, ZELX_CHOICES_UNITS};
    for (int k = 0; k < 2; ++k) {
        char text[2048];
        int current = -1;
        if (ZELX_GetChoices(h, settings[k], &current, text, sizeof text) != 0) continue;
        lists[k].Current = current;
        const std::string all = text;
        for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = all.substr(at, end - at);
            const std::size_t tab = line.find('\t');
            char *stop = nullptr;
            const long code = std::strtol(line.c_str(), &stop, 10);
            if (tab != std::string::npos && tab > 0 && stop == line.c_str() + tab)
                lists[k].Options.emplace_back(static_cast<int>(code), Json::FromAnsi(line.substr(tab + 1)));
        }
    }
    std::lock_guard<std::mutex> hold(Mutex);
    Probes[i].Ranges = std::move(lists[0]);
    Probes[i].UnitsChoices = std::move(lists[1]);
}

std::size_t Monitor::Index(const std::string &name) const {
    for (std::size_t i = 0; i < Probes.size(); ++i)
        if (Probes[i].Name == name) return i;
    return static_cast<std::size_t>(-1);
}

void Monitor::ResetStatistics(std::size_t probe) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::lock_guard<std::mutex> hold(Mutex);
    if (probe >= Probes.size()) return;
    Statistics &st = Probes[probe].Stats;
    const int units = st.UnitsIndex;
    st = Statistics();
    st.SinceMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    st.UnitsIndex = units;
}

void Monitor::ReadOne(std::size_t i, const Acquire::Record &r) {
    const int status = r.Status;
    const float x = r.X, y = r.Y, z = r.Z, combined = r.Combined;
    const std::string units = Json::FromAnsi(r.Units);
    const std::string text = Json::FromAnsi(StatusText(status));

    std::lock_guard<std::mutex> hold(Mutex);
    ProbeState &p = Probes[i];
    // A command that changed a setting: the readings name a new record.
    if (r.Identity && p.Record != r.Identity->Record) {
        p.Record = r.Identity->Record;
        p.RecordJson = r.Identity->RecordJson;
    }
    Sample s;
    s.TimeMs = r.TimeMs;
    s.Elapsed = r.Elapsed;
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
    if (r.HasExposure) {
        s.HasExposure = true;
        s.Average = static_cast<float>(r.ExposureAverage);
        s.Percent = static_cast<float>(r.ExposurePercent);
        s.Coverage = static_cast<float>(r.ExposureCoverage);
        s.Reference = static_cast<float>(r.ExposureReference);
    }

    p.Last = s;
    p.HasLast = true;
    p.LastText = text;
    Statistics &st = p.Stats;
    if (ReadingUsable(status)) {
        p.LastGood = s;
        // Readings in other units are another quantity ((V/m)² is not V/m):
        // the statistics start again from the first reading in the new units.
        if (st.UnitsIndex != s.UnitsIndex && (st.UnitsIndex >= 0 || st.SinceMs == 0)) {
            st = Statistics();
            st.SinceMs = s.TimeMs;
        }
        st.UnitsIndex = s.UnitsIndex;
    }
    // An infinite or undefined value would stay in the minimum, maximum or
    // mean until a reset: only finite readings count.
    if (ReadingUsable(status) && std::isfinite(combined)) {
        if (st.Count == 0 || combined < st.Min) st.Min = combined;
        if (st.Count == 0 || combined > st.Max) st.Max = combined;
        st.Sum += combined;
        ++st.Count;
    }
    p.Log.push_back(s);
    if (p.Log.size() > Limit) {
        p.Log.pop_front();
        ++p.LogDropped;
    }
    if (OnReading) OnReading(p, s);
}

Acquire::Sink::Result Monitor::Write(const Acquire::Record &r) {
    const std::size_t i = r.Identity ? r.Identity->Index : Probes.size();
    if (i >= Probes.size()) return Result::Ok;
    switch (r.Kind) {
        case Acquire::RecordKind::Reading:
            ReadOne(i, r);
            break;
        case Acquire::RecordKind::ProbeUp: {
            {
                std::lock_guard<std::mutex> hold(Mutex);
                ProbeState &p = Probes[i];
                const Acquire::ProbeIdentity &id = *r.Identity;
                p.Model = Json::FromAnsi(id.Model);
                p.Serial = Json::FromAnsi(id.Serial);
                p.Firmware = Json::FromAnsi(id.Firmware);
                p.Calibration = Json::FromAnsi(id.Calibration);
                p.Record = id.Record;
                p.RecordJson = id.RecordJson;
                const std::string units = Json::FromAnsi(id.Units);
                bool seen = false;
                for (const std::string &u : p.UnitsSeen) seen = seen || u == units;
                if (!seen) p.UnitsSeen.push_back(units);
                Supply(p, r);
            }
            // Its choices are read on its own thread, before its next reading
            // (the lock is not held: the engine takes its own).
            Submit(i, nullptr, [](int) {});
            break;
        }
        case Acquire::RecordKind::Supply: {
            std::lock_guard<std::mutex> hold(Mutex);
            Supply(Probes[i], r);
            break;
        }
        default:
            break;
    }
    return Result::Ok;
}

void Monitor::Supply(ProbeState &p, const Acquire::Record &r) {
    // A failed look keeps the last known value; the reading's status
    // tells what went wrong with the line.
    if (r.HasBattery) {
        p.HasBattery = true;
        p.Battery = r.Battery;
    }
    if (r.HasTemperature) {
        p.HasTemperature = true;
        p.Temperature = r.Temperature;
    }
}
