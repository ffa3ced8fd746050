// The few things zelprobe needs from the operating system, one file per OS.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Host {

bool IsTerminal(std::FILE *stream);
// This machine's name, "host" when the system gives none.
std::string Hostname();
void SleepMilliseconds(unsigned milliseconds);

// Ctrl-C and SIGTERM (a console's Ctrl-C, Ctrl-Break and close on Windows)
// set the stop flag instead of ending the process; a second one ends it at
// once. SIGHUP (POSIX only) asks for files to be reopened when hangUpReopens,
// else it stops like SIGTERM.
void CatchStopSignals(bool hangUpReopens = false);
const std::atomic<bool> &StopFlag();
// Whether SIGHUP came since the last call.
bool TakeReopenRequest();
// Ends the process now, without destructors: for a thread stuck inside the
// library (a creation on a silent line) that cannot be waited for.
[[noreturn]] void QuickExit(int code);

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

// What `zelprobe ports` lists on this system, for its help.
const char *PortsHelp();
// A hint for a port the system refused, by the library's detail of it
// (on Linux: the dialout group for "Permission denied"); null for none.
const char *PortAccessHint(const std::string &detail);

// A log file that is only ever appended to, whole lines at a time.
class AppendFile {
public:
    // Open's error when another process (or another AppendFile) writes the
    // file: one writer per file, held until Close.
    static constexpr const char *InUse = "in use by another writer";

    AppendFile() = default;
    ~AppendFile() { Close(); }
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    // Opens path for appending, creating it when missing. A last line left
    // without its line end (a crash mid-write) is cut off: cut tells how
    // many bytes went. False with the system's reason, or InUse.
    bool Open(const std::string &path, std::uint64_t &cut, std::string &error);
    // The whole text or nothing: a write that fails part way is cut back by
    // what it wrote.
    bool Append(const std::string &text, std::string &error);
    // Data and size on the disk (fsync, FlushFileBuffers).
    bool Sync(std::string &error);
    // Whether the path still names this file (not removed or replaced).
    bool StillThere() const;
    bool IsOpen() const { return Native != -1; }
    std::uint64_t Size() const { return Length; }
    void Close();

private:
    std::string Path;
    long long Native = -1;  // the descriptor or handle
    std::uint64_t Length = 0;
    std::uint64_t Identity[2] = {0, 0};
};

// Creates the folder when missing (its parent must exist); also syncs a
// folder's entries after a file was created in it (POSIX; a no-op elsewhere).
bool MakeDirectory(const std::string &path, std::string &error);
// Whether path names a folder (false for a file, or for nothing at all).
bool IsFolder(const std::string &path);
void SyncDirectory(const std::string &path);

// The process's own figures, the standard ones of a metrics endpoint.
struct ProcessFigures {
    bool Known = false;     // the start time and CPU time were read
    double StartTime = 0;   // seconds since 1970
    double CpuSeconds = 0;  // user and system
    double ResidentBytes = 0;
};
ProcessFigures Process();

// Whether a file holding a secret can be written or read by users beyond
// its owner and its group (POSIX mode bits; false where there are none).
bool OpenToOthers(const std::string &path);

// How COM names are resolved on this system, for the ports listing.
const char *ComMappingHelp();

}  // namespace Host
