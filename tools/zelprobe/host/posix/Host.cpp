/*
 * Answers questions about the machine on POSIX systems: terminal, host name, folders and above all
 * the serial ports. The port listing gathers device nodes and their stable links into one map
 * keyed by the resolved path, gives the ttyS devices their default COM names, lets ZELPROBE_COMn
 * variables override these, and sorts the result by COM number. The order of those steps matters,
 * since the overrides work on the names given before them.
 */
#include "../Host.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>

#include "../../common/Text.h"

extern char **environ;

namespace Host {
namespace {

// Follows links to the real device path; empty when the path does not exist or cannot be resolved.
std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return std::string();
    return resolved;
}

// Full paths, sorted because readdir promises no order. A folder that cannot be opened gives an
// empty list, not an error; a null prefix takes every name that does not start with a dot.
std::vector<std::string> ListDirectory(const std::string &dir, const char *prefix) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            if (prefix && std::strncmp(e->d_name, prefix, std::strlen(prefix)) != 0) continue;
            names.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The 8250 driver registers ports that have no UART behind them; sysfs
// reports those with type 0.
bool HasUart(const std::string &device) {
    const std::string name = device.substr(device.rfind('/') + 1);
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = 0;
    // A missing or unreadable type file fails the read and counts as no UART.
    return (type >> value) && value != 0;
}

// "/dev/ttyS12" gives 12; "/dev/ttyS" and "/dev/ttySAC0" give -1, since what follows the prefix
// must be digits alone.
int TtySIndex(const std::string &device) {
    static const char prefix[] = "/dev/ttyS";
    if (device.compare(0, sizeof prefix - 1, prefix) != 0) return -1;
    const char *digits = device.c_str() + sizeof prefix - 1;
    if (!*digits || std::strspn(digits, "0123456789") != std::strlen(digits)) return -1;
    return std::atoi(digits);
}

}  // namespace

bool IsTerminal(std::FILE *stream) {
    return isatty(fileno(stream)) == 1;
}

void SleepMilliseconds(unsigned milliseconds) {
    timespec t{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep leaves the remaining time in t, so a signal does not shorten the sleep.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

std::string DisplayText(const std::string &ansi) {
    return AnsiToUtf8(ansi);
}

std::vector<SerialPort> ListSerialPorts(bool all) {
    std::map<std::string, SerialPort> byDevice;  // keyed by resolved path
    // Finds or makes the entry of a device, so a by-id link and the /dev/ttyUSB0 it leads to share
    // one. A path that does not resolve is its own key, which keeps a mapping to an unplugged
    // device in the listing.
    auto entry = [&](const std::string &path) -> SerialPort & {
        std::string real = RealPath(path);
        if (real.empty()) real = path;
        SerialPort &p = byDevice[real];
        p.Device = real;
        return p;
    };

    for (const char *dir : {"/dev/serial/by-id", "/dev/serial/by-path"})
        for (const std::string &link : ListDirectory(dir, nullptr)) entry(link).StableNames.push_back(link);
    for (const char *prefix : {"ttyUSB", "ttyACM", "ttyAMA", "rfcomm"})
        for (const std::string &dev : ListDirectory("/dev", prefix)) entry(dev);
    for (const std::string &dev : ListDirectory("/dev", "ttyS"))
        if (TtySIndex(dev) >= 0 && (all || HasUart(dev))) entry(dev);

    // Default names first, so that an override is what the listing shows.
    for (auto &kv : byDevice) {
        int index = TtySIndex(kv.second.Device);
        if (index >= 0) kv.second.ComName = "COM" + std::to_string(index + 1);
    }
    for (char **e = environ; e && *e; ++e) {
        unsigned n = 0;
        int used = 0;
        // %n is not counted in the result and is set only once the "=" has matched:
        // "ZELPROBE_COM3=/dev/ttyUSB0" gives n 3 and used 14, the start of the value.
        if (std::sscanf(*e, "ZELPROBE_COM%u=%n", &n, &used) != 1 || used == 0 || n == 0) continue;
        // Listed with the network ports, and no device keeps that COM name.
        const bool network = IsNetworkMapping(*e + used);
        const std::string com = "COM" + std::to_string(n);
        // The name is taken from its holder before it is given out again, so no two devices show
        // the same one: with ZELPROBE_COM1=/dev/ttyUSB0, /dev/ttyS0 loses COM1.
        for (auto &kv : byDevice)
            if (kv.second.ComName == com) kv.second.ComName.clear();
        if (network) continue;
        SerialPort &p = entry(*e + used);
        p.ComName = com;
        p.Note = std::string("ZELPROBE_") + com;
    }

    std::vector<SerialPort> ports;
    for (auto &kv : byDevice) ports.push_back(kv.second);
    // COM1, COM2, ..., COM10 in number order; devices without a COM name last.
    auto number = [](const SerialPort &p) {
        return p.ComName.empty() ? 1u << 30 : static_cast<unsigned>(std::atoi(p.ComName.c_str() + 3));
    };
    std::stable_sort(ports.begin(), ports.end(),
                     [&](const SerialPort &a, const SerialPort &b) { return number(a) < number(b); });
    return ports;
}

const char *PortsHelp() {
    return "Lists serial devices with their stable names (such as /dev/serial/by-id links)\n"
           "and the COM name that reaches each, then the COM names that ZELPROBE_COMn leads\n"
           "to a serial device server (rfc2217://HOST:PORT or socket://HOST:PORT).";
}

const char *PortAccessHint(const std::string &detail) {
    if (detail.find("Permission denied") == std::string::npos) return nullptr;
#if defined(__linux__)
    return "serial devices belong to the group dialout: `sudo usermod -aG dialout $USER`, then log in again";
#else
    return "the device's permissions keep this user out (see `ls -l` of the device)";
#endif
}

const char *ComMappingHelp() {
    return "COMn opens /dev/ttyS(n-1); ZELPROBE_COMn=/path points COMn at any device instead\n"
           "(for example a /dev/serial/by-id link or an emulator's terminal), and\n"
           "ZELPROBE_COMn=rfc2217://HOST:PORT or socket://HOST:PORT at a serial device server.";
}

std::string Hostname() {
    // One byte less than the buffer is offered, so a cut-off name still ends in a zero set here.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "host";
    return name;
}

bool IsFolder(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace Host
