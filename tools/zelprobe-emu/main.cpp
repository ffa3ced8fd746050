// zelprobe-emu: emulated probes on pseudo-terminals, for tests and demos.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EmuModel.h"
#include "Line.h"
#include "NetLine.h"
#include "Responder.h"

namespace {

const char *const Usage =
    "usage: zelprobe-emu [--model NAME] [--link PATH]\n"
    "                    [--lines N [--link-dir DIR] [--link-prefix PREFIX]]\n"
    "                    [--listen [HOST:]PORT [--rfc2217 [--telnet noise|refuse]...]]\n"
    "                    [--field X Y Z] [--pattern fixed|slow] [--set \"KEY ARGS\"]... [--delay MS]\n"
    "                    [--ready-file PATH]\n"
    "       zelprobe-emu --list | --help\n";

std::string FrameText(const emu::Model &model) {
    const emu::LineFrame f = model.Frame();
    std::ostringstream out;
    out << model.Baud() << " baud, " << f.DataBits << " data bits, " << (f.Parity ? "odd parity" : "no parity") << ", "
        << f.StopBits << " stop bit";
    return out.str();
}

void PrintList() {
    for (const emu::ModelEntry &entry : emu::Models())
        std::cout << entry.Name << "\t" << entry.Label << "\t" << entry.Summary << "\n";
}

void PrintHelp() {
    std::cout << "zelprobe-emu serves emulated field probes on pseudo-terminals. Each line prints its\n"
                 "slave device path on standard output (one per line) and is answered until the\n"
                 "program is stopped (SIGINT or SIGTERM removes the links it made).\n\n"
              << Usage
              << "\nOptions:\n"
                 "  --model NAME         the model every line starts as (default echo)\n"
                 "  --link PATH          a symbolic link to the single line's slave device\n"
                 "  --lines N            serve N lines (default 1)\n"
                 "  --link-dir DIR       link each line i (from 1) as DIR/PREFIXi\n"
                 "  --link-prefix PREFIX prefix of those links (default com)\n"
                 "  --listen [HOST:]PORT serve the line over TCP instead of a terminal, on loopback\n"
                 "                       (127.0.0.1) unless HOST says otherwise ([::1] for IPv6);\n"
                 "                       port 0 picks a free one. Prints the line's target, for\n"
                 "                       ZELPROBE_COMn=socket://127.0.0.1:PORT. One client at a time;\n"
                 "                       a new connection takes over, vanish ends the connection.\n"
                 "  --rfc2217            with --listen: Telnet with COM port control (RFC 2217); the\n"
                 "                       model is paced at the rate the client sets (default 9600)\n"
                 "                       and hears only traffic at its own rate, as on a terminal\n"
                 "  --telnet noise       with --rfc2217: a Telnet sequence without data (unknown options,\n"
                 "                       notifications, overlong sub-negotiations) before each byte sent\n"
                 "  --telnet refuse      with --rfc2217: answer line settings with the port's own, unchanged\n"
                 "  --field X Y Z        the field the probe senses per axis, in its field-strength unit\n"
                 "  --pattern slow       let that field swing by a quarter over a minute (fixed: constant)\n"
                 "  --set \"KEY ARGS\"     any model setting (below); --field and --pattern are two of them.\n"
                 "                       Settings stay with the line when a test changes its model;\n"
                 "                       a model that has no such setting skips it.\n"
                 "  --delay MS           the pause before each reply (default 2 ms; reset restores 2)\n"
                 "  --ready-file PATH    once every line (and link) is served, write what was printed\n"
                 "                       to PATH (whole, by a rename); removed again at the stop.\n"
                 "                       A script waits for it before it opens a line:\n"
                 "                         until [ -e PATH ]; do sleep 0.1; done\n"
                 "  --list               name, model label and summary of every model\n\n"
                 "Models (name, the library's model label, the line it expects, its settings):\n";
    // Settings most models share (those of every serial probe) are listed
    // once; each model shows only its own beyond them.
    std::vector<std::vector<std::string>> own;
    std::map<std::string, std::size_t> seen;
    for (const emu::ModelEntry &entry : emu::Models()) {
        std::istringstream text(entry.Make()->SettingsHelp());
        own.emplace_back();
        for (std::string line; std::getline(text, line);) {
            own.back().push_back(line);
            ++seen[line];
        }
    }
    const std::size_t half = (emu::Models().size() + 1) / 2;
    for (std::size_t i = 0; i < own.size(); ++i) {
        const emu::ModelEntry &entry = emu::Models()[i];
        std::cout << "  " << entry.Name << "  [" << entry.Label << "]  " << entry.Summary << "\n"
                  << "      line: " << FrameText(*entry.Make()) << "\n";
        for (const std::string &line : own[i])
            if (seen[line] < half) std::cout << "      set " << line << "\n";
    }
    std::cout << "\nSettings most probe models take (beyond them, each model lists its own above):\n";
    for (const auto &setting : seen)
        if (setting.second >= half) std::cout << "  set " << setting.first << "\n";
    std::cout << "\nThe line: the emulator reads the rate the library gave the terminal and ignores\n"
                 "traffic at any other rate (it is logged as ignored). A pseudo-terminal keeps no data\n"
                 "bits or parity, so replies are paced by the model's frame: (1 start + data bits +\n"
                 "parity bit + stop bits) / baud per character, after the response delay.\n\n"
                 "Control language: a line that begins with the byte 0x01 and ends with CR is a control\n"
                 "command at any rate, answered with one line \"\\x01OK ...\" or \"\\x01ERR ...\":\n"
                 "  model NAME                  become another model (clears the fault)\n"
                 "  models                      the model names\n"
                 "  set KEY ARGS                a model setting, e.g. set field 10 20 30\n"
                 "  fault KIND [N|always] [MS]  a fault for the next N commands (default 1) or until cleared\n"
                 "  fault after K KIND ...      the same fault, beginning after K commands answered as usual\n"
                 "  fault clear | fault         end the fault | show it\n"
                 "  delay MS                    the pause before every reply\n"
                 "  traffic [FROM]              the log from entry FROM: OK traffic TOTAL NEXT ENTRY...;\n"
                 "                              ask again from NEXT until NEXT is TOTAL. Entries: <RATE:TEXT\n"
                 "                              received, ?RATE:TEXT ignored (other rate), >:TEXT sent; TEXT\n"
                 "                              escaped as \\r \\n \\s (blank) \\\\ \\xHH\n"
                 "  clear | reset               empty the log | also a fresh model, no fault, default delay\n"
                 "  rate | status               the terminal's rate and that of the last command | summary\n"
                 "  overlaps                    how often the host sent while a reply was still due\n"
                 "Arguments take the same escapes, so set answer OK\\r\\n answers OK, CR, LF.\n\n"
                 "Faults:\n"
                 "  noreply   no answer            short    one character fewer\n"
                 "  long      one character more   echo     position 1 changed\n"
                 "  garbage   as many bytes of noise, no line end among them, then CR\n"
                 "  stall MS  half the reply, a pause (default 2500 ms), the rest\n"
                 "  late MS   the reply after MS (default 2500 ms) instead of the response delay\n"
                 "  drip MS   MS of silence after every byte (default 1500 ms)\n"
                 "  vanish    the device disappears: the terminal is closed, so the port the library\n"
                 "            holds fails; a fresh terminal (and link) takes its place for the next open\n\n"
                 "Pointing a COM port at a line:\n"
                 "  Linux: the library opens COMn as /dev/ttyS(n-1) unless ZELPROBE_COMn names a device:\n"
                 "    ZELPROBE_COM3=/dev/pts/7 your-host   (use the path printed, or --link PATH)\n"
                 "  Wine: the port COMn is the device named by COMn under\n"
                 "    HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports (and the link comn in $WINEPREFIX/dosdevices);\n"
                 "    scripts/test-wine map DEV... points COM1 onwards at the devices. For the Windows\n"
                 "    suites scripts/test-wine serves --lines 4 --link-dir build-win/emu-lines as COM2\n"
                 "    to COM5 (ZELPROBE_TEST_LINES); tests choose each line's model in-band.\n";
}

bool Number(const char *text, long &value) {
    char *end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text && *end == 0 && value >= 0;
}

int Fail(const std::string &message) {
    std::cerr << "zelprobe-emu: " << message << "\n" << Usage;
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string model = "echo", link, linkDir, prefix = "com", readyFile;
    std::vector<std::string> settings;
    long lines = 1, delay = -1;
    std::string listen;
    bool rfc2217 = false;
    std::vector<std::string> telnet;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](int count) { return i + count < argc; };
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        } else if (arg == "--list") {
            PrintList();
            return 0;
        } else if (arg == "--model" && next(1)) {
            model = argv[++i];
        } else if (arg == "--link" && next(1)) {
            link = argv[++i];
        } else if (arg == "--lines" && next(1)) {
            if (!Number(argv[++i], lines) || lines < 1) return Fail("--lines takes a count of at least 1");
        } else if (arg == "--listen" && next(1)) {
            listen = argv[++i];
        } else if (arg == "--rfc2217") {
            rfc2217 = true;
        } else if (arg == "--telnet" && next(1)) {
            const std::string what = argv[++i];
            if (what != "noise" && what != "refuse") return Fail("--telnet takes noise or refuse");
            telnet.push_back("telnet " + what + " on");
        } else if (arg == "--ready-file" && next(1)) {
            readyFile = argv[++i];
        } else if (arg == "--link-dir" && next(1)) {
            linkDir = argv[++i];
        } else if (arg == "--link-prefix" && next(1)) {
            prefix = argv[++i];
        } else if (arg == "--field" && next(3)) {
            settings.push_back(std::string("field ") + argv[i + 1] + " " + argv[i + 2] + " " + argv[i + 3]);
            i += 3;
        } else if (arg == "--pattern" && next(1)) {
            settings.push_back(std::string("pattern ") + argv[++i]);
        } else if (arg == "--set" && next(1)) {
            settings.push_back(argv[++i]);
        } else if (arg == "--delay" && next(1)) {
            if (!Number(argv[++i], delay)) return Fail("--delay takes milliseconds");
        } else {
            return Fail("unknown or incomplete option " + arg);
        }
    }
    if (!link.empty() && lines != 1) return Fail("--link names one line; use --link-dir for several");
    if (rfc2217 && listen.empty()) return Fail("--rfc2217 goes with --listen");
    if (!telnet.empty() && !rfc2217) return Fail("--telnet goes with --rfc2217");
    std::string listenHost = "127.0.0.1";
    long listenPort = -1;
    if (!listen.empty()) {
        if (lines != 1 || !link.empty() || !linkDir.empty()) return Fail("--listen serves one line, without links");
        std::string port = listen;
        const std::size_t colon = listen.rfind(':');
        if (colon != std::string::npos) {
            listenHost = listen.substr(0, colon);
            port = listen.substr(colon + 1);
            if (listenHost.size() > 2 && listenHost.front() == '[' && listenHost.back() == ']')
                listenHost = listenHost.substr(1, listenHost.size() - 2);
        }
        if (!Number(port.c_str(), listenPort) || listenPort > 65535 || listenHost.empty())
            return Fail("--listen takes [HOST:]PORT with PORT 0..65535");
    }
    const emu::ModelEntry *entry = emu::FindModel(model);
    if (!entry) return Fail("unknown model " + model + " (see --list)");
    // A setting no model takes is a typing error; one that only the models
    // a test switches to take is kept for them.
    for (const std::string &s : settings) {
        bool taken = false;
        for (const emu::ModelEntry &candidate : emu::Models()) {
            emu::Responder check(candidate.Name);
            if (check.Control("set " + s, 0).rfind("OK", 0) == 0) taken = true;
        }
        if (!taken) return Fail("no model takes the setting " + s);
    }

    // Signals are taken by sigwait below, never by a handler on a line's thread.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // One left by a run that was killed must not announce this one early.
    if (!readyFile.empty()) std::remove(readyFile.c_str());
    std::vector<std::unique_ptr<emu::Line>> served;
    std::unique_ptr<emu::NetLine> network;
    std::ostringstream printed;
    try {
        if (listenPort >= 0) {
            network = std::make_unique<emu::NetLine>(model, listenHost, static_cast<uint16_t>(listenPort), rfc2217);
            network->SetDefaults(settings);
            if (delay >= 0) network->Control("delay " + std::to_string(delay));
            for (const std::string &t : telnet) network->Control(t);
            std::cout << network->Target() << std::endl;
            printed << network->Target() << "\n";
            lines = 0;
        }
        for (long n = 1; n <= lines; ++n) {
            std::string path = link;
            if (!linkDir.empty()) path = linkDir + "/" + prefix + std::to_string(n);
            auto line = std::make_unique<emu::Line>(model, path);
            line->SetDefaults(settings);
            if (delay >= 0) line->Control("delay " + std::to_string(delay));
            line->OnReopen([n](const std::string &slave) {
                std::cerr << "zelprobe-emu: line " << n << " vanished, now " << slave << std::endl;
            });
            std::cout << line->SlavePath() << std::endl;
            printed << line->SlavePath() << "\n";
            served.push_back(std::move(line));
        }
    } catch (const std::exception &e) {
        std::cerr << "zelprobe-emu: " << e.what() << "\n";
        return 1;
    }
    // Written whole and renamed into place, so whoever sees the file sees
    // every line served and linked.
    if (!readyFile.empty()) {
        const std::string partial = readyFile + ".partial";
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << printed.str();
        out.close();
        if (!out || std::rename(partial.c_str(), readyFile.c_str()) != 0) {
            std::remove(partial.c_str());
            std::cerr << "zelprobe-emu: cannot write the ready file " << readyFile << "\n";
            return 1;
        }
    }
    int signal = 0;
    sigwait(&stop, &signal);
    if (!readyFile.empty()) std::remove(readyFile.c_str());
    served.clear();
    network.reset();
    return 0;
}
