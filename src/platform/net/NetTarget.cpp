#include "NetTarget.h"

#include <cstring>

namespace Platform {
namespace Net {

namespace {
bool StartsWith(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool HostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool Ipv6Character(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}
}  // namespace

bool IsNetworkTarget(const std::string &text) {
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos || scheme == 0) return false;
    for (std::size_t i = 0; i < scheme; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'))
            return false;
    }
    return true;
}

bool ParseTarget(const std::string &text, Target &target) {
    if (text.size() > MaxTargetLength) return false;
    std::string rest;
    LineKind kind;
    if (StartsWith(text, "rfc2217://")) {
        kind = LineKind::Rfc2217;
        rest = text.substr(10);
    } else if (StartsWith(text, "socket://")) {
        kind = LineKind::Raw;
        rest = text.substr(9);
    } else {
        return false;
    }
    std::string host;
    std::size_t at = 0;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close == 1) return false;
        host = rest.substr(1, close - 1);
        for (const char c : host)
            if (!Ipv6Character(c)) return false;
        if (host.find(':') == std::string::npos) return false;
        at = close + 1;
    } else {
        at = rest.find(':');
        if (at == std::string::npos || at == 0) return false;
        host = rest.substr(0, at);
        for (const char c : host)
            if (!HostNameCharacter(c)) return false;
        if (host.size() > 253) return false;
    }
    if (at >= rest.size() || rest[at] != ':') return false;
    const std::string digits = rest.substr(at + 1);
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port < 1 || port > 65535) return false;
    target.Kind = kind;
    target.Host = host;
    target.Port = static_cast<uint16_t>(port);
    return true;
}

std::string TargetText(const Target &target) {
    std::string text = target.Kind == LineKind::Rfc2217 ? "rfc2217://" : "socket://";
    if (target.Host.find(':') != std::string::npos)
        text += "[" + target.Host + "]";
    else
        text += target.Host;
    return text + ":" + std::to_string(target.Port);
}

}  // namespace Net
}  // namespace Platform
