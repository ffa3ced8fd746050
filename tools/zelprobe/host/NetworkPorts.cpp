// The network side of the ports listing: the same on every system, since
// the library honours ZELPROBE_COMn for network lines everywhere.
#include <cstdlib>
#include <string>

#include "Host.h"

namespace Host {

bool IsNetworkMapping(const std::string &value) {
    const std::size_t scheme = value.find("://");
    if (scheme == std::string::npos || scheme == 0) return false;
    for (std::size_t i = 0; i < scheme; ++i) {
        const char c = value[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'))
            return false;
    }
    return true;
}

std::vector<NetworkPort> ListNetworkPorts() {
    std::vector<NetworkPort> ports;
    // The COM numbers a Windows system names; the mapping takes the same.
    for (int n = 1; n <= 256; ++n) {
        const std::string com = "COM" + std::to_string(n);
        const char *value = std::getenv(("ZELPROBE_" + com).c_str());
        if (!value || !IsNetworkMapping(value)) continue;
        NetworkPort p;
        p.ComName = com;
        p.Target = value;
        p.Kind = p.Target.substr(0, p.Target.find("://"));
        p.Known = p.Kind == "rfc2217" || p.Kind == "socket";
        ports.push_back(p);
    }
    return ports;
}

}  // namespace Host
