// The few things zelprobe needs from the operating system, one file per OS.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace Host {

bool IsTerminal(std::FILE *stream);
// This machine's name, "host" when the system gives none.
std::string Hostname();
void SleepMilliseconds(unsigned milliseconds);

// Library texts are 8-bit ANSI (Windows-1252); make them readable on this
// system's terminals and files.
std::string DisplayText(const std::string &ansi);

struct SerialPort {
    std::string Device;                    // the system's device path
    std::string ComName;                   // "COM3", empty when no COM name reaches it
    std::vector<std::string> StableNames;  // by-id / by-path links and the like
    std::string Note;                      // why it is listed, when not obvious
};

// The serial devices of this machine; all=false leaves out placeholder
// ports that have no hardware behind them.
std::vector<SerialPort> ListSerialPorts(bool all);

// COM names that ZELPROBE_COMn leads to the network, on every system.
struct NetworkPort {
    std::string ComName;  // "COM3"
    std::string Kind;     // "rfc2217", "socket", or the unknown scheme
    std::string Target;   // the variable's value
    bool Known = false;   // a scheme the library opens
};
std::vector<NetworkPort> ListNetworkPorts();
// Whether a mapping names the network ("scheme://...") rather than a device.
bool IsNetworkMapping(const std::string &value);

// How COM names are resolved on this system, for the ports listing.
const char *ComMappingHelp();

}  // namespace Host
