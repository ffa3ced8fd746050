#include "../Host.h"

#include <io.h>
#include <windows.h>

#include <string>

namespace Host {

// A console only: _isatty also holds for NUL and other character devices,
// so a run with its input from NUL would wait at prompts no one sees.
bool IsTerminal(std::FILE *stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void SleepMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}

// The console and the files of Windows hosts use the ANSI code page already.
std::string DisplayText(const std::string &ansi) {
    return ansi;
}

std::string Hostname() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size) || !name[0]) return "host";
    return name;
}

bool IsFolder(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace Host
