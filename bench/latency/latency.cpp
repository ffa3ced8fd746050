// Wall and CPU time of each family's main operations over an emulated line,
// against the floor the line and the protocol set, and the same exchanges
// made by a plain pyserial host against the same emulator.
//
// The floor of one exchange is the emulator's own response time, taken from
// its traffic log (from reading the command to writing the reply's last
// byte, which covers its configured delay, the pacing of every reply byte
// and whatever its timers overshoot), or the pause the protocol makes before
// reading the reply when that is longer, plus any pause after it. The
// command bytes travel instantly over a pseudo-terminal, so they are counted
// apart (cmd_wire_ms): on a real line they add the same time to the floor
// and to every host's wall time. wall - floor is thus what the host adds:
// its own work, the hand-over of the command to the emulator and of the
// last reply byte back.
//
// Library CPU is this process's CPU time; the emulator runs in a child.
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "../EmuChild.h"
#include "Line.h"
#include "NetLine.h"
#include "ZELProbe.h"

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The emulator in a child process of its own, so that this process's CPU
// time is the library's (and this harness's idle main thread). Its timers
// get no slack, so that its pacing follows the configured rate and delay
// closely; this process keeps the default. One request line, one answer
// line each way.
class Emulator {
public:
    explicit Emulator(bool precise)
        : Child(Serve, precise ? std::function<void()>([] { prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0); })
                               : std::function<void()>()) {}
    // Starts a line with the model; its slave path, or with via "rfc2217"
    // or "socket" the emulator's listener on loopback and its target.
    std::string Open(const std::string &model, const std::string &via = "terminal") {
        return via == "terminal" ? Ask("open " + model) : Ask("listen " + via + " " + model);
    }
    std::string Control(const std::string &command) { return Ask("control " + command); }
    std::vector<emu::TrafficEntry> Traffic() {
        std::vector<emu::TrafficEntry> log;
        std::istringstream words(Ask("traffic"));
        std::string word;
        emu::TrafficEntry e;
        while (words >> word) {
            // "AtUs/" before each entry's text form.
            const std::size_t slash = word.find('/');
            if (slash == std::string::npos) continue;
            if (!emu::DecodeEntry(word.substr(slash + 1), e)) continue;
            e.AtUs = std::strtoull(word.substr(0, slash).c_str(), nullptr, 10);
            log.push_back(e);
        }
        return log;
    }

private:
    std::string Ask(const std::string &request) { return Child.Ask(request); }

    static void Serve(int in, int out) {
        FILE *from = fdopen(in, "r");
        FILE *to = fdopen(out, "w");
        std::unique_ptr<emu::Line> line;
        std::unique_ptr<emu::NetLine> net;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, from)) {
            std::string request(buffer);
            if (!request.empty() && request.back() == '\n') request.pop_back();
            std::string answer;
            if (request.rfind("open ", 0) == 0) {
                line.reset();
                net.reset();
                line = std::make_unique<emu::Line>(request.substr(5));
                answer = line->SlavePath();
            } else if (request.rfind("listen ", 0) == 0) {
                line.reset();
                net.reset();
                const std::string rest = request.substr(7);
                const std::size_t space = rest.find(' ');
                net = std::make_unique<emu::NetLine>(rest.substr(space + 1), "127.0.0.1", 0,
                                                     rest.substr(0, space) == "rfc2217");
                answer = net->Target();
            } else if (request.rfind("control ", 0) == 0 && (line || net)) {
                answer = line ? line->Control(request.substr(8)) : net->Control(request.substr(8));
            } else if (request == "traffic" && (line || net)) {
                for (const emu::TrafficEntry &e : line ? line->Traffic() : net->Traffic())
                    answer += std::to_string(e.AtUs) + "/" + emu::EncodeEntry(e) + " ";
            } else if (request == "quit") {
                break;
            }
            std::fprintf(to, "%s\n", answer.c_str());
            std::fflush(to);
        }
        line.reset();
        net.reset();
    }

    EmuChild Child;
};

struct Pauses {
    double Before = 0.0;  // between the command and reading its reply, s
    double After = 0.0;   // after the reply, s
    double NoReply = 0.0; // the receive time-out the host must sit out when no reply comes, s
};

using PauseRule = std::function<Pauses(const std::string &command)>;

struct Floor {
    double Seconds = 0.0;
    double Nominal = 0.0;  // the same with the configured delay and exact byte pacing
    double CommandWire = 0.0;
    int Exchanges = 0;
    int ReplyBytes = 0;
    uint64_t FirstCommandUs = 0;  // when the emulator read the first command
    uint64_t LastReplyUs = 0;     // when it wrote the last reply byte
};

// One pass over a traffic log; each command with the replies that follow it.
Floor FloorOf(const std::vector<emu::TrafficEntry> &log, double delay, const PauseRule &rule) {
    Floor f;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const emu::TrafficEntry &e = log[i];
        if (e.Kind == '>' && e.AtUs > f.LastReplyUs) f.LastReplyUs = e.AtUs;
        if (e.Kind != '<') continue;
        if (f.FirstCommandUs == 0) f.FirstCommandUs = e.AtUs;
        const double character = e.Baud ? 10.0 / e.Baud : 0.0;
        std::size_t bytes = 0;
        uint64_t sent = 0;
        for (std::size_t j = i + 1; j < log.size() && log[j].Kind == '>'; ++j) {
            bytes += log[j].Text.size();
            sent = std::max(sent, log[j].AtUs);
        }
        const Pauses p = rule(e.Text);
        const double nominal = bytes ? delay + static_cast<double>(bytes) * character : p.NoReply;
        // A reply not stamped (the log was read before it went out) counts
        // at its nominal time.
        const double actual = bytes && sent > e.AtUs && e.AtUs != 0 ? static_cast<double>(sent - e.AtUs) * 1e-6
                                                                    : nominal;
        f.Seconds += std::max(p.Before, actual) + p.After;
        f.Nominal += std::max(p.Before, nominal) + p.After;
        f.CommandWire += static_cast<double>(e.Text.size()) * character;
        f.ReplyBytes += static_cast<int>(bytes);
        ++f.Exchanges;
    }
    return f;
}

bool Stamped(const std::vector<emu::TrafficEntry> &log) {
    for (const emu::TrafficEntry &e : log)
        if (e.AtUs == 0) return false;
    return true;
}

struct Result {
    std::string Family, Operation;
    int Runs = 0;
    double WallMs = 0, FloorMs = 0, NominalMs = 0, CmdWireMs = 0, CpuMs = 0;
    // Host time before the first command reached the emulator and after
    // the last reply byte left it, per run, us; -1 when not every run had both.
    double LeadUs = -1, TailUs = -1;
    int Exchanges = 0, Bytes = 0, Status = 0;
    double PeerWallMs = -1, PeerCpuMs = -1;
};

struct Operation {
    std::string Name;
    int Runs;
    // Brings the probe to the state the operation needs (untimed).
    std::function<int(ProbeHandle)> Prepare;
    std::function<int(ProbeHandle &)> Run;
    PauseRule Rule;
    double ExtraFloor = 0.0;  // pauses outside any exchange, per run, s
    bool Creation = false;
};

struct Scenario {
    std::string Family;  // also the peer's name for it
    std::string Label;
    std::string Model;
    std::vector<std::string> Settings;
    std::vector<Operation> Operations;
    // "terminal", or the emulator's listener: "rfc2217", "socket".
    std::string Via = "terminal";
};

// The emulator's response delay, s (--delay in ms).
double Delay = 0.002;
std::string OnlyOperation;
constexpr double ChannelSettle = 0.100;

int ReadField(ProbeHandle &h) {
    float x, y, z, c;
    return ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c);
}
int ReadBattery(ProbeHandle &h) {
    int b = 0;
    return ZEL_ReadBatterySynchronous(h, &b);
}

std::string PeerScript() {
    if (const char *p = std::getenv("ZEL_PEER")) return p;
    return std::string(ZEL_SOURCE_DIR) + "/bench/peer/peer.py";
}

// Runs the pyserial host for one operation; wall and CPU per run in ms.
bool RunPeer(const std::string &family, const std::string &op, int runs, const std::string &port, double &wall,
             double &cpu) {
    // Debian's interpreter, where python3-serial is installed.
    const char *python = std::getenv("ZEL_PYTHON");
    const std::string command = std::string(python ? python : "/usr/bin/python3") + " " + PeerScript() + " --port " + port + " --family '" + family +
                                "' --operation " + op + " --runs " + std::to_string(runs);
    FILE *p = popen(command.c_str(), "r");
    if (!p) return false;
    char line[512] = {};
    bool ok = false;
    while (std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "peer wall_ms %lf cpu_ms %lf", &wall, &cpu) == 2) ok = true;
    pclose(p);
    return ok;
}

std::vector<Result> RunScenario(Emulator &emulator, const Scenario &s, bool peer, int runScale) {
    std::vector<Result> results;
    const std::string port = emulator.Open(s.Model, s.Via);
    // The pyserial peer drives terminals.
    if (s.Via != "terminal") peer = false;
    emulator.Control("delay " + std::to_string(static_cast<int>(Delay * 1000)));
    for (const std::string &setting : s.Settings) emulator.Control("set " + setting);
    setenv("ZELPROBE_COM7", port.c_str(), 1);

    ProbeHandle h{};
    const int created = ZEL_CreateProbe(s.Family.c_str(), &h, "COM7", s.Label.c_str());
    if (created != 0) {
        std::fprintf(stderr, "%s: creation returned %d\n", s.Family.c_str(), created);
        if (h) ZEL_RemoveProbe(h);
        return results;
    }
    for (const Operation &op : s.Operations) {
        if (!OnlyOperation.empty() && op.Name != OnlyOperation) continue;
        Result r;
        r.Family = s.Family;
        r.Operation = op.Name;
        r.Runs = std::max(1, op.Runs * runScale / 100);
        if (op.Prepare) op.Prepare(h);
        if (!op.Creation) op.Run(h);  // warm: caches, first-touch pages
        double wall = 0, cpu = 0, lead = 0, tail = 0;
        bool split = true;
        Floor floor;
        for (int i = 0; i < r.Runs; ++i) {
            if (op.Creation) {
                ZEL_RemoveProbe(h);
                h = nullptr;
            }
            emulator.Control("clear");
            const double c0 = ProcessCpu(), t0 = Now();
            r.Status = op.Run(h);
            const double t1 = Now(), c1 = ProcessCpu();
            wall += t1 - t0;
            cpu += c1 - c0;
            // The emulator stamps a reply just after its last byte went
            // out; the host may have read that byte a moment earlier.
            std::vector<emu::TrafficEntry> log = emulator.Traffic();
            for (int tries = 0; tries < 5 && !Stamped(log); ++tries) {
                usleep(2000);
                log = emulator.Traffic();
            }
            const Floor f = FloorOf(log, Delay, op.Rule);
            if (f.FirstCommandUs && f.LastReplyUs) {
                lead += static_cast<double>(f.FirstCommandUs) * 1e-6 - t0;
                tail += t1 - static_cast<double>(f.LastReplyUs) * 1e-6;
            } else {
                split = false;
            }
            floor.Seconds += f.Seconds + op.ExtraFloor;
            floor.Nominal += f.Nominal + op.ExtraFloor;
            floor.CommandWire += f.CommandWire;
            floor.Exchanges = f.Exchanges;
            floor.ReplyBytes = f.ReplyBytes;
        }
        r.WallMs = wall * 1000 / r.Runs;
        r.CpuMs = cpu * 1000 / r.Runs;
        r.FloorMs = floor.Seconds * 1000 / r.Runs;
        r.NominalMs = floor.Nominal * 1000 / r.Runs;
        r.CmdWireMs = floor.CommandWire * 1000 / r.Runs;
        if (split) {
            r.LeadUs = lead * 1e6 / r.Runs;
            r.TailUs = tail * 1e6 / r.Runs;
        }
        r.Exchanges = floor.Exchanges;
        r.Bytes = floor.ReplyBytes;
        results.push_back(r);
    }
    if (h) ZEL_RemoveProbe(h);

    if (peer) {
        // The peer starts from the probe's settings as the library left
        // them, on the same emulator.
        for (Result &r : results) {
            emulator.Control("reset");
            emulator.Control("delay " + std::to_string(static_cast<int>(Delay * 1000)));
            for (const std::string &setting : s.Settings) emulator.Control("set " + setting);
            double w = 0, c = 0;
            if (RunPeer(s.Family, r.Operation, r.Runs, port, w, c)) {
                r.PeerWallMs = w;
                r.PeerCpuMs = c;
            }
        }
    }
    return results;
}

// ---- The families -------------------------------------------------------

Pauses None(const std::string &) { return {}; }

// The survey reads every reply within 200 ms; a range the model has not
// gets none.
Pauses Survey(const std::string &) {
    Pauses p;
    p.NoReply = 0.200;
    return p;
}

PauseRule Rule71xx(double settle) {
    return [settle](const std::string &command) {
        Pauses p;
        if (command.size() == 3 && command[0] == 'R') p.Before = settle;
        if (command[0] == 'U' || command == "Z\r") p.Before = 0.100;
        return p;
    };
}

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> all;
    {
        Scenario s{"QV-7124 HSE", "QV-71xx", "7124HSE", {"field 10 20 30", "pattern fixed"}, {}};
        const PauseRule rule = Rule71xx(0.050);
        s.Operations.push_back({"read_auto", 20, [](ProbeHandle h) { return ZEL_SetRange(h, 0); }, &ReadField,
                                rule, 0.0, false});
        s.Operations.push_back({"read_fixed", 20, [](ProbeHandle h) { return ZEL_SetRange(h, 4); }, &ReadField,
                                rule, 0.0, false});
        s.Operations.push_back({"battery", 40, nullptr, &ReadBattery, &None, 0.0, false});
        s.Operations.push_back({"create", 5, nullptr,
                                [](ProbeHandle &h) { return ZEL_CreateProbe("QV-7124 HSE", &h, "COM7", "QV-71xx"); },
                                &Survey, ChannelSettle, true});
        all.push_back(s);
    }
    // The S-command families: one exchange per reading; a fixed range is
    // a probe setting, made once, so the reading is the same exchange.
    const PauseRule range = [](const std::string &command) {
        Pauses p;
        if (command.size() == 3 && command[0] == 'R') p.Before = 0.050;
        return p;
    };
    struct SFamily {
        const char *Family, *Label, *Model;
        bool Ranges, Battery;
    };
    const SFamily sfamilies[] = {
        {"QV-8310 ZEL-CAL", "QV-8310 ZEL-CAL", "8310CAL", true, true},
        {"QV-8310", "QV-8310", "8310", false, true},
        {"QV-8310 MS", "QV-8310 MS", "8310MS", false, true},
        {"QV-8310 HS", "QV-8310 HS", "8310HS", false, true},
        {"Laser ZEL-CAL", "Laser ZEL-CAL", "laserCAL", true, true},
        {"Laser", "Laser", "laser", false, true},
        {"Laser HS", "Laser HS", "laserHS", false, true},
        {"QV-5800 ZEL-CAL", "QV-5800 ZEL-CAL", "5800CAL", true, true},
        {"QV-5800D", "QV-5800D", "5800D", false, true},
        {"QV-5800C", "QV-5800C", "5800C", false, true},
    };
    for (const SFamily &f : sfamilies) {
        Scenario s{f.Family, f.Label, f.Model, {"field 10 20 30"}, {}};
        s.Operations.push_back({"read_auto", 40, [f](ProbeHandle h) { return f.Ranges ? ZEL_SetRange(h, 0) : 0; },
                                &ReadField, &None, 0.0, false});
        if (f.Ranges)
            s.Operations.push_back({"read_fixed", 40, [](ProbeHandle h) { return ZEL_SetRange(h, 2); }, &ReadField,
                                    &None, 0.0, false});
        if (f.Battery) s.Operations.push_back({"battery", 40, nullptr, &ReadBattery, &None, 0.0, false});
        const std::string family = f.Family, label = f.Label;
        s.Operations.push_back({"create", 3, nullptr,
                                [family, label](ProbeHandle &h) {
                                    return ZEL_CreateProbe(family.c_str(), &h, "COM7", label.c_str());
                                },
                                range, ChannelSettle, true});
        all.push_back(s);
    }
    {
        // Every command of the QL2400 is answered after a fixed pause.
        const PauseRule ql = [](const std::string &command) {
            Pauses p;
            p.Before = command.rfind(":CH", 0) == 0 ? 0.100 : 0.050;
            return p;
        };
        Scenario s{"QL2400", "QL2400", "QL2400", {"field 10 20 30"}, {}};
        s.Operations.push_back({"read_auto", 20, [](ProbeHandle h) { return ZEL_SetRange(h, 0); }, &ReadField, ql,
                                0.0, false});
        s.Operations.push_back({"read_fixed", 20, [](ProbeHandle h) { return ZEL_SetRange(h, 2); }, &ReadField, ql,
                                0.0, false});
        s.Operations.push_back({"create", 3, nullptr,
                                [](ProbeHandle &h) { return ZEL_CreateProbe("QL2400", &h, "COM7", "QL2400"); }, ql,
                                ChannelSettle, true});
        all.push_back(s);
    }
    // The same readings over the network (loopback), against the terminal
    // rows above: what the sockets and Telnet add.
    const std::size_t terminals = all.size();
    for (const std::string via : {"rfc2217", "socket"}) {
        for (std::size_t i = 0; i < terminals; ++i) {
            if (all[i].Model != "7124HSE" && all[i].Model != "laser") continue;
            Scenario s = all[i];
            s.Via = via;
            s.Family += " " + via;
            std::vector<Operation> kept;
            for (const Operation &op : s.Operations)
                if (op.Name == "read_auto" || op.Name == "battery") kept.push_back(op);
            s.Operations = kept;
            all.push_back(s);
        }
    }
    return all;
}

void PrintJson(const std::vector<Result> &results, FILE *out) {
    std::fprintf(out, "[\n");
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        std::fprintf(out,
                     "  {\"family\": \"%s\", \"operation\": \"%s\", \"runs\": %d, \"status\": %d, \"wall_ms\": %.4f, "
                     "\"floor_ms\": %.4f, \"nominal_floor_ms\": %.4f, \"cmd_wire_ms\": %.4f, \"cpu_ms\": %.4f, \"exchanges\": %d, "
                     "\"reply_bytes\": %d, \"lead_us\": %.1f, \"tail_us\": %.1f, \"peer_wall_ms\": %.4f, \"peer_cpu_ms\": %.4f}%s\n",
                     r.Family.c_str(), r.Operation.c_str(), r.Runs, r.Status, r.WallMs, r.FloorMs, r.NominalMs, r.CmdWireMs,
                     r.CpuMs, r.Exchanges, r.Bytes, r.LeadUs, r.TailUs, r.PeerWallMs, r.PeerCpuMs, i + 1 < results.size() ? "," : "");
    }
    std::fprintf(out, "]\n");
}

}  // namespace

int main(int argc, char **argv) {
    bool precise = true, peer = true;
    int scale = 100;
    std::string only, json;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-peer") peer = false;
        else if (a == "--coarse-emulator") precise = false;
        else if (a == "--family" && i + 1 < argc) only = argv[++i];
        else if (a == "--operation" && i + 1 < argc) OnlyOperation = argv[++i];
        else if (a == "--scale" && i + 1 < argc) scale = std::atoi(argv[++i]);
        else if (a == "--json" && i + 1 < argc) json = argv[++i];
        else if (a == "--delay" && i + 1 < argc) Delay = std::atoi(argv[++i]) / 1000.0;
        else {
            std::fprintf(stderr,
                         "usage: %s [--no-peer] [--coarse-emulator] [--family NAME] [--operation NAME] [--scale PERCENT] [--delay MS] [--json FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    // Before the library starts any thread.
    Emulator emulator(precise);
    std::vector<Result> all;
    std::printf("%-16s %-10s %5s %10s %10s %8s %9s %8s %7s %7s %11s %10s\n", "family", "operation", "runs", "wall_ms",
                "floor_ms", "wall/fl", "cpu_ms", "cpu/wall", "lead_us", "tail_us", "peer_wall", "peer_cpu");
    for (const Scenario &s : Scenarios()) {
        if (!only.empty() && s.Family != only) continue;
        for (const Result &r : RunScenario(emulator, s, peer, scale)) {
            std::printf("%-16s %-10s %5d %10.3f %10.3f %8.4f %9.4f %7.3f%% %7.1f %7.1f %11.3f %10.3f%s\n", r.Family.c_str(),
                        r.Operation.c_str(), r.Runs, r.WallMs, r.FloorMs, r.WallMs / r.FloorMs, r.CpuMs,
                        100.0 * r.CpuMs / r.WallMs, r.LeadUs, r.TailUs, r.PeerWallMs, r.PeerCpuMs,
                        r.Status ? ("  status " + std::to_string(r.Status)).c_str() : "");
            std::fflush(stdout);
            all.push_back(r);
        }
    }
    if (!json.empty()) {
        if (FILE *f = std::fopen(json.c_str(), "w")) {
            PrintJson(all, f);
            std::fclose(f);
        }
    }
    return 0;
}
