#include "EmuLine.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "TestEnvironment.h"

#ifdef ZEL_EMULATOR_IN_PROCESS
#include "Line.h"
#include "NetLine.h"
#include "Ser2net.h"
#endif

namespace {

const char ControlByte = '\x01';

#ifndef ZEL_EMULATOR_IN_PROCESS
std::set<std::string> TakenNet;

std::vector<std::string> SplitList(const char *text) {
    std::vector<std::string> items;
    std::string item;
    for (const char *p = text ? text : ""; ; ++p) {
        if (*p == ',' || *p == 0) {
            if (!item.empty()) items.push_back(item);
            item.clear();
            if (*p == 0) break;
        } else if (*p != ' ') {
            item += *p;
        }
    }
    return items;
}
#endif

// Lines of ZELPROBE_TEST_LINES taken by live EmuLine objects.
std::mutex TakenLock;
std::set<int> Taken;

// Sends one control line through an open probe and reads its answer.
std::string InBand(ProbeHandle probe, const std::string &command) {
    const std::string line = std::string(1, ControlByte) + command + "\r";
    ZEL_WriteString(probe, line.c_str());
    char answer[1024] = {};
    const int status = ZEL_ReadString(probe, answer, sizeof answer);
    const std::string text = answer;
    if (status != 0 || text.empty() || text[0] != ControlByte)
        return "ERR no answer: status " + std::to_string(status) + " text " + emu::EscapeBytes(text);
    return text.substr(1);
}

}  // namespace

EmuLine::EmuLine(const std::string &modelName, Via via) {
#ifdef ZEL_EMULATOR_IN_PROCESS
    static std::atomic<int> next{301};
    const int n = next++;
    Port = "COM" + std::to_string(n);
    std::string target;
    try {
        if (via == Via::Rfc2217 || via == Via::Socket) {
            LocalNet = std::make_unique<emu::NetLine>(modelName, "127.0.0.1", 0, via == Via::Rfc2217);
            target = LocalNet->Target();
        } else if (via == Via::Ser2net) {
            Server = std::make_unique<Ser2netProcess>();
            if (!Server->Installed()) {
                Missing = true;
                Error = "ser2net is not installed";
                return;
            }
            Local = std::make_unique<emu::Line>(modelName, Server->DevicePath());
            if (!Server->Start()) {
                Error = "ser2net did not start: " + Server->Log();
                return;
            }
            target = Server->Target();
        } else {
            Local = std::make_unique<emu::Line>(modelName);
            target = Local->SlavePath();
        }
    } catch (const std::exception &e) {
        Error = e.what();
        return;
    }
    SetEnvironment(("ZELPROBE_COM" + std::to_string(n)).c_str(), target.c_str());
#else
    if (via != Via::Terminal) {
        static const char *const names[] = {"", "rfc2217", "socket", "ser2net"};
        const std::string kind = names[static_cast<int>(via)];
        std::lock_guard<std::mutex> guard(TakenLock);
        for (const std::string &item : SplitList(std::getenv("ZELPROBE_TEST_NET_LINES"))) {
            const std::size_t colon = item.find(':');
            if (colon == std::string::npos || item.substr(0, colon) != kind || TakenNet.count(item)) continue;
            TakenNet.insert(item);
            NetKey = item;
            Port = item.substr(colon + 1);
            break;
        }
        if (NetKey.empty()) {
            Missing = true;
            Error = "no " + kind + " line in ZELPROBE_TEST_NET_LINES";
            return;
        }
    } else {
        const std::vector<std::string> lines = SplitList(std::getenv("ZELPROBE_TEST_LINES"));
        std::lock_guard<std::mutex> guard(TakenLock);
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            if (Taken.count(i)) continue;
            Taken.insert(i);
            LineIndex = i;
            Port = lines[static_cast<std::size_t>(i)];
            break;
        }
        if (LineIndex < 0) {
            Error = "no free line in ZELPROBE_TEST_LINES";
            return;
        }
    }
    const std::string reset = Command("reset");
    if (reset.rfind("OK", 0) != 0) {
        Error = Port + ": " + reset;
        return;
    }
#endif
    const std::string answer = Command("model " + modelName);
    if (answer.rfind("OK", 0) != 0) Error = Port + ": " + answer;
}

EmuLine::~EmuLine() {
#ifdef ZEL_EMULATOR_IN_PROCESS
    // ser2net first: it holds the terminal.
    Server.reset();
#else
    std::lock_guard<std::mutex> guard(TakenLock);
    if (LineIndex >= 0) Taken.erase(LineIndex);
    if (!NetKey.empty()) TakenNet.erase(NetKey);
#endif
}

std::string EmuLine::Connection() const {
#ifdef ZEL_EMULATOR_IN_PROCESS
    // The terminal is a new one after the device vanished.
    if (Local && !Server) {
        const std::string n = Port.substr(3);
        SetEnvironment(("ZELPROBE_COM" + n).c_str(), Local->SlavePath().c_str());
    }
#endif
    return Port;
}

std::string EmuLine::Command(const std::string &command, ProbeHandle via) {
    if (via) return InBand(via, command);
#ifdef ZEL_EMULATOR_IN_PROCESS
    if (LocalNet) return LocalNet->Control(command);
    if (!Local) return "ERR no answer: no line";
    return Local->Control(command);
#else
    if (Port.empty()) return "ERR no answer: no line";
    // Control lines are accepted at any rate; this label needs no probe
    // protocol and its creation sends nothing.
    ProbeHandle probe = nullptr;
    const int status = ZEL_CreateProbe("emulator control", &probe, Port.c_str(), "ComPort 115200,n,8,1");
    if (status != 0) return "ERR no answer: " + Port + " does not open, status " + std::to_string(status);
    const std::string answer = InBand(probe, command);
    ZEL_RemoveProbe(probe);
    return answer;
#endif
}

std::vector<emu::TrafficEntry> EmuLine::Traffic(std::size_t atLeast, ProbeHandle via) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<emu::TrafficEntry> entries;
    for (;;) {
        entries.clear();
        std::size_t from = 0;
        for (int page = 0; page < 10000; ++page) {
            std::istringstream answer(Command("traffic " + std::to_string(from), via));
            std::string ok, word;
            std::size_t total = 0, next = 0;
            if (!(answer >> ok >> word >> total >> next) || ok != "OK") return entries;
            while (answer >> word) {
                emu::TrafficEntry e;
                if (emu::DecodeEntry(word, e)) entries.push_back(e);
            }
            if (next >= total || next == from) break;
            from = next;
        }
        if (entries.size() >= atLeast || std::chrono::steady_clock::now() > bound) return entries;
        // The emulator has not read everything the library wrote yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> EmuLine::Commands(std::size_t atLeast, ProbeHandle via) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> commands;
    for (;;) {
        commands.clear();
        for (const emu::TrafficEntry &e : Traffic(0, via))
            if (e.Kind == '<') commands.push_back(e.Text);
        if (commands.size() >= atLeast || std::chrono::steady_clock::now() > bound) return commands;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

uint32_t EmuLine::LastBaud(ProbeHandle via) {
    std::istringstream answer(Command("rate", via));
    std::string ok, word, last;
    uint32_t line = 0, baud = 0;
    if (answer >> ok >> word >> line >> last >> baud && ok == "OK") return baud;
    return 0;
}

uint32_t EmuLine::LineBaud(ProbeHandle via) {
    std::istringstream answer(Command("rate", via));
    std::string ok, word;
    uint32_t line = 0;
    if (answer >> ok >> word >> line && ok == "OK") return line;
    return 0;
}
