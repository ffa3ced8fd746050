// A test's handle on one emulated line, the same on both platforms.
//
// Natively (ZEL_EMULATOR_IN_PROCESS) the line runs in this process and a
// fresh COM number is pointed at it through ZELPROBE_COMn. Under Wine the
// test takes the next free line of ZELPROBE_TEST_LINES ("COM2,COM3,...",
// lines a runner serves with zelprobe-emu) and controls it in-band through
// the library's own exports. Either way every request goes through the
// emulator's control language.
//
// Under Wine, Command without a probe opens the port itself for a moment:
// call it while no probe of the test holds the line, or pass that probe.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../emulator/EmuTraffic.h"
#include "ZELProbe.h"

namespace emu {
class Line;
class NetLine;
}
class Ser2netProcess;

class EmuLine {
public:
    // How the library reaches the line: a terminal, the emulator's own
    // listener (Telnet with COM port control, or raw TCP), or a terminal
    // behind ser2net. Under Wine the network lines come from
    // ZELPROBE_TEST_NET_LINES ("rfc2217:COM6,socket:COM7,ser2net:COM8").
    enum class Via { Terminal, Rfc2217, Socket, Ser2net };

    // Resets the line and makes it the named model; Ok() tells whether it
    // worked, Unavailable() whether the way there is missing here (no
    // ser2net installed, no network lines served).
    explicit EmuLine(const std::string &modelName, Via via = Via::Terminal);
    ~EmuLine();
    EmuLine(const EmuLine &) = delete;
    EmuLine &operator=(const EmuLine &) = delete;

    bool Ok() const { return Error.empty(); }
    bool Unavailable() const { return Missing; }
    const std::string &Problem() const { return Error; }

    // The connection text for ZEL_CreateProbe, for example "COM301".
    std::string Connection() const;

    // A control command ("fault noreply 1"); answers "OK ..." or "ERR ...",
    // or "ERR no answer: ..." when the line could not be reached. With via,
    // the command travels in-band through that open probe (its last
    // response then holds the answer).
    std::string Command(const std::string &command, ProbeHandle via = nullptr);

    // The traffic log, waiting (5 s at most) until it holds atLeast entries.
    std::vector<emu::TrafficEntry> Traffic(std::size_t atLeast = 0, ProbeHandle via = nullptr);
    // Only the commands the model received, in order.
    std::vector<std::string> Commands(std::size_t atLeast = 0, ProbeHandle via = nullptr);

    // The rate the last command arrived at (0 before any).
    uint32_t LastBaud(ProbeHandle via = nullptr);
    // The rate the line's terminal is set to now (0 when unknown). Without
    // via, under Wine, that is the control probe's rate: pass the probe.
    uint32_t LineBaud(ProbeHandle via = nullptr);

private:
    std::string Port;
    std::string Error;
    int LineIndex = -1;
    std::string NetKey;
    bool Missing = false;
#ifdef ZEL_EMULATOR_IN_PROCESS
    std::unique_ptr<emu::Line> Local;
    std::unique_ptr<emu::NetLine> LocalNet;
    std::unique_ptr<Ser2netProcess> Server;
#endif
};
