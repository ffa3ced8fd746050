// Many probes at once: aggregate readings per second and mean latency per
// reading for 1, 2, 4 and 8 emulated probes, one host thread per probe,
// under both port lock scopes, at two line speeds; with the line's floor
// (N times one probe's rate when the host adds nothing) and a fault row with
// one probe silent. Also the peak resident size and the thread count while
// eight probes read.
//
// The emulators run in a child process (one line thread each), so that the
// resident size and the threads counted are the library's and the host's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../EmuChild.h"
#include "Line.h"
#include "ZELProbe.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Lines in a child process; one request line, one answer line each way.
class Emulators {
public:
    Emulators() : Child(Serve) {}
    // All lines replaced by count lines of the model; their slave paths.
    std::vector<std::string> Open(const std::string &model, int count) {
        std::istringstream words(Ask("open " + std::to_string(count) + " " + model));
        std::vector<std::string> paths;
        std::string path;
        while (words >> path) paths.push_back(path);
        return paths;
    }
    std::string Control(int line, const std::string &command) {
        return Ask("control " + std::to_string(line) + " " + command);
    }
    // Seconds line i was busy answering, from its traffic log: for each
    // command, from reading it to writing the last byte of its reply.
    double Busy(int line) {
        std::istringstream words(Ask("busy " + std::to_string(line)));
        double s = 0;
        words >> s;
        return s;
    }

private:
    std::string Ask(const std::string &request) { return Child.Ask(request); }

    static void Serve(int in, int out) {
        FILE *from = fdopen(in, "r");
        FILE *to = fdopen(out, "w");
        std::vector<std::unique_ptr<emu::Line>> lines;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, from)) {
            std::istringstream request(buffer);
            std::string verb, answer;
            request >> verb;
            if (verb == "open") {
                int count = 0;
                std::string model;
                request >> count >> model;
                lines.clear();
                for (int i = 0; i < count; ++i) {
                    lines.push_back(std::make_unique<emu::Line>(model));
                    answer += lines.back()->SlavePath() + " ";
                }
            } else if (verb == "control" || verb == "busy") {
                std::size_t i = 0;
                request >> i;
                std::string rest;
                std::getline(request, rest);
                if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
                if (!rest.empty() && rest.back() == '\n') rest.pop_back();
                if (i < lines.size() && verb == "control") answer = lines[i]->Control(rest);
                if (i < lines.size() && verb == "busy") answer = std::to_string(BusySeconds(lines[i]->Traffic()));
            } else if (verb == "quit") {
                break;
            }
            std::fprintf(to, "%s\n", answer.c_str());
            std::fflush(to);
        }
        lines.clear();
    }

    static double BusySeconds(const std::vector<emu::TrafficEntry> &log) {
        double busy = 0;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].Kind != '<') continue;
            uint64_t last = 0;
            for (std::size_t j = i + 1; j < log.size() && log[j].Kind == '>'; ++j) last = std::max(last, log[j].AtUs);
            if (last > log[i].AtUs) busy += static_cast<double>(last - log[i].AtUs) * 1e-6;
        }
        return busy;
    }

    EmuChild Child;
};

struct Family {
    const char *Name, *Label, *Model;
    int Readings;  // per probe and run
};

struct Row {
    std::string Family;
    int Scope = 0, Probes = 0;
    bool Fault = false;
    int Readings = 0, Failed = 0;
    double Seconds = 0, Rate = 0, MeanLatencyMs = 0, FloorRate = 0;
};

int ReadField(ProbeHandle h) {
    float x, y, z, c;
    return ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c);
}

// The resident peak and the current thread count of this process.
void ProcessStatus(long &peakKb, int &threads) {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        std::sscanf(line, "VmHWM: %ld kB", &peakKb);
        std::sscanf(line, "Threads: %d", &threads);
    }
    std::fclose(f);
}

std::string Port(int i) {
    return "COM" + std::to_string(501 + i);
}

// One run: n probes, each read `readings` times from a thread of its own;
// with fault, probe 0's line is silent and its thread reads until the others
// are done, and only the others count.
Row Run(Emulators &emulators, const Family &f, int scope, int n, bool fault, double oneProbeFloorRate,
        int &maxThreads) {
    Row r;
    r.Family = f.Name;
    r.Scope = scope;
    r.Probes = n;
    r.Fault = fault;
    if (ZELX_SetPortLockScope(scope) != 0) throw std::runtime_error("scope refused");
    std::vector<ProbeHandle> probes(n, nullptr);
    for (int i = 0; i < n; ++i) {
        emulators.Control(i, "fault clear");
        const int s = ZEL_CreateProbe(("scale " + std::to_string(i)).c_str(), &probes[i], Port(i).c_str(), f.Label);
        if (s != 0) throw std::runtime_error(std::string(f.Name) + ": creation returned " + std::to_string(s));
        ReadField(probes[i]);  // the first reading finds its range
        emulators.Control(i, "clear");
    }
    if (fault) emulators.Control(0, "fault noreply always");
    std::atomic<int> ready{0}, counting{fault ? n - 1 : n};
    std::atomic<bool> go{false};
    std::vector<double> latency(n, 0.0);
    std::vector<int> done(n, 0), failed(n, 0);
    std::vector<Clock::time_point> finished(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (!go.load()) std::this_thread::yield();
            const bool silent = fault && i == 0;
            for (int k = 0; silent ? counting.load() != 0 : k < f.Readings; ++k) {
                const Clock::time_point t0 = Clock::now();
                const int s = ReadField(probes[i]);
                latency[i] += Seconds(Clock::now() - t0);
                ++done[i];
                if (s != 0) ++failed[i];
            }
            finished[i] = Clock::now();
            if (!silent) --counting;
        });
    }
    while (ready.load() != n) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go = true;
    while (counting.load() != 0) {
        long peak = 0;
        int count = 0;
        ProcessStatus(peak, count);
        maxThreads = std::max(maxThreads, count);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread &t : threads) t.join();
    Clock::time_point end = start;
    double totalLatency = 0;
    for (int i = fault ? 1 : 0; i < n; ++i) {
        end = std::max(end, finished[i]);
        r.Readings += done[i];
        r.Failed += failed[i];
        totalLatency += latency[i];
    }
    r.Seconds = Seconds(end - start);
    r.Rate = r.Readings / r.Seconds;
    r.MeanLatencyMs = 1000.0 * totalLatency / r.Readings;
    r.FloorRate = (fault ? n - 1 : n) * oneProbeFloorRate;
    if (fault) emulators.Control(0, "fault clear");
    for (ProbeHandle h : probes) ZEL_RemoveProbe(h);
    ZELX_SetPortLockScope(0);
    return r;
}

// One probe's rate when the host adds nothing: its readings over the time
// its line was busy answering them.
double OneProbeFloorRate(Emulators &emulators, const Family &f) {
    if (ZELX_SetPortLockScope(0) != 0) throw std::runtime_error("scope refused");
    ProbeHandle h = nullptr;
    if (ZEL_CreateProbe("floor", &h, Port(0).c_str(), f.Label) != 0) throw std::runtime_error("floor probe");
    ReadField(h);
    emulators.Control(0, "clear");
    for (int k = 0; k < f.Readings; ++k) ReadField(h);
    ZEL_RemoveProbe(h);
    // The last reply byte's stamp may trail the host's read of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return f.Readings / emulators.Busy(0);
}

}  // namespace

int main(int argc, char **argv) {
    std::string json;
    int percent = 100;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json" && i + 1 < argc)
            json = argv[++i];
        else if (a == "--scale" && i + 1 < argc)
            percent = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--json FILE] [--scale PERCENT]\n", argv[0]);
            return 2;
        }
    }
    // Before the library starts any thread.
    Emulators emulators;
    const Family families[] = {{"QV-7124 HSE (9600 baud)", "QV-71xx", "7124HSE", 12},
                               {"Laser (115200 baud)", "Laser", "laser", 150}};
    std::vector<Row> rows;
    struct Resources {
        std::string Family;
        long PeakKb = 0;
        int Threads = 0;
    };
    std::vector<Resources> resources;
    std::printf("%-24s %5s %6s %5s %8s %9s %11s %11s %10s %7s\n", "family", "scope", "probes", "fault", "readings",
                "seconds", "rate_per_s", "latency_ms", "floor_rate", "rate/fl");
    for (Family f : families) {
        f.Readings = std::max(2, f.Readings * percent / 100);
        const std::vector<std::string> paths = emulators.Open(f.Model, 8);
        for (int i = 0; i < 8; ++i) {
            setenv(("ZELPROBE_" + Port(i)).c_str(), paths[static_cast<std::size_t>(i)].c_str(), 1);
            emulators.Control(i, "set field " + std::to_string(i + 1) + " 20 30");
            emulators.Control(i, "set pattern fixed");
        }
        const double floorRate = OneProbeFloorRate(emulators, f);
        Resources res{f.Name, 0, 0};
        for (int n : {1, 2, 4, 8}) {
            for (int scope : {0, 1}) {
                int maxThreads = 0;
                rows.push_back(Run(emulators, f, scope, n, false, floorRate, maxThreads));
                if (n == 8) res.Threads = std::max(res.Threads, maxThreads);
                const Row &r = rows.back();
                std::printf("%-24s %5d %6d %5s %8d %9.3f %11.3f %11.3f %10.3f %7.3f%s\n", r.Family.c_str(), r.Scope,
                            r.Probes, "-", r.Readings, r.Seconds, r.Rate, r.MeanLatencyMs, r.FloorRate,
                            r.Rate / r.FloorRate, r.Failed ? "  failures" : "");
                std::fflush(stdout);
            }
        }
        for (int scope : {0, 1}) {
            int maxThreads = 0;
            rows.push_back(Run(emulators, f, scope, 8, true, floorRate, maxThreads));
            const Row &r = rows.back();
            std::printf("%-24s %5d %6d %5s %8d %9.3f %11.3f %11.3f %10.3f %7.3f%s\n", r.Family.c_str(), r.Scope,
                        r.Probes, "1", r.Readings, r.Seconds, r.Rate, r.MeanLatencyMs, r.FloorRate,
                        r.Rate / r.FloorRate, r.Failed ? "  failures" : "");
            std::fflush(stdout);
        }
        int ignored = 0;
        ProcessStatus(res.PeakKb, ignored);
        resources.push_back(res);
        std::printf("%s: peak resident %ld kB, at most %d threads while 8 probes read\n", f.Name, res.PeakKb,
                    res.Threads);
    }
    if (!json.empty()) {
        FILE *out = std::fopen(json.c_str(), "w");
        if (!out) return 1;
        std::fprintf(out, "{\"rows\": [\n");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row &r = rows[i];
            std::fprintf(
                out,
                "  {\"family\": \"%s\", \"scope\": %d, \"probes\": %d, \"fault\": %s, \"readings\": %d, "
                "\"failed\": %d, \"seconds\": %.4f, \"rate\": %.4f, \"latency_ms\": %.3f, \"floor_rate\": %.4f}%s\n",
                r.Family.c_str(), r.Scope, r.Probes, r.Fault ? "true" : "false", r.Readings, r.Failed, r.Seconds,
                r.Rate, r.MeanLatencyMs, r.FloorRate, i + 1 < rows.size() ? "," : "");
        }
        std::fprintf(out, "], \"resources\": [\n");
        for (std::size_t i = 0; i < resources.size(); ++i)
            std::fprintf(out, "  {\"family\": \"%s\", \"peak_rss_kb\": %ld, \"threads\": %d}%s\n",
                         resources[i].Family.c_str(), resources[i].PeakKb, resources[i].Threads,
                         i + 1 < resources.size() ? "," : "");
        std::fprintf(out, "]}\n");
        std::fclose(out);
    }
    return 0;
}
