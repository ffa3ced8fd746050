// The process's own figures for /metrics, and the file-mode check of a
// secret, from Linux's /proc and stat.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../Host.h"

namespace Host {

ProcessFigures Process() {
    ProcessFigures f;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        f.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const long page = sysconf(_SC_PAGESIZE), ticks = sysconf(_SC_CLK_TCK);
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0, resident = 0;
    if (page > 0 && statm >> size >> resident) f.ResidentBytes = static_cast<double>(resident) * page;
    // The start is in clock ticks after the boot, whose time /proc/stat gives.
    std::ifstream stat("/proc/self/stat");
    std::string line;
    unsigned long long boot = 0;
    std::ifstream system("/proc/stat");
    for (std::string key; system >> key;) {
        if (key == "btime") {
            system >> boot;
            break;
        }
        std::getline(system, line);
    }
    if (ticks > 0 && boot > 0 && std::getline(stat, line)) {
        // The command name may hold blanks and parentheses: fields count from its last ')'.
        const std::size_t close = line.rfind(')');
        std::istringstream rest(close == std::string::npos ? std::string() : line.substr(close + 1));
        std::string field;
        for (int k = 3; k <= 22 && rest >> field; ++k)
            if (k == 22) {
                f.StartTime = static_cast<double>(boot) + std::stod(field) / static_cast<double>(ticks);
                f.Known = true;
            }
    }
    return f;
}

bool OpenToOthers(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    // The owner's bits and the group's read are a service's usual set.
    return (st.st_mode & (S_IWGRP | S_IXGRP | S_IRWXO)) != 0;
}

}  // namespace Host
