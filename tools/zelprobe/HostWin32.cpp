#include <io.h>
#include <windows.h>

#include <string>

#include "Host.h"

namespace Host {

bool IsTerminal(std::FILE *stream) {
    return _isatty(_fileno(stream)) != 0;
}

void SleepMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}

// The console and the files of Windows hosts use the ANSI code page already.
std::string DisplayText(const std::string &ansi) {
    return ansi;
}

std::vector<SerialPort> ListSerialPorts(bool) {
    std::vector<SerialPort> ports;
    char target[512];
    for (int n = 1; n <= 256; ++n) {
        const std::string com = "COM" + std::to_string(n);
        if (QueryDosDeviceA(com.c_str(), target, sizeof target) == 0) continue;
        SerialPort p;
        p.ComName = com;
        p.Device = target;
        ports.push_back(p);
    }
    return ports;
}

const char *ComMappingHelp() {
    return "COM names are the system's own serial port names.";
}

}  // namespace Host
