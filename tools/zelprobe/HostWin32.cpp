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

}  // namespace Host
