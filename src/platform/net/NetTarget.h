// Where a network line leads: "rfc2217://HOST:PORT" or "socket://HOST:PORT"
// with HOST a name, an IPv4 address or an IPv6 address in brackets.
#pragma once
#include <cstdint>
#include <string>

namespace Platform {
namespace Net {

enum class LineKind : uint8_t { Raw, Rfc2217 };

struct Target {
    LineKind Kind = LineKind::Raw;
    std::string Host;  // without brackets
    uint16_t Port = 0;
};

// The longest target text taken; longer ones are refused unread.
constexpr std::size_t MaxTargetLength = 300;

// Whether a mapping names the network rather than a device: it has a
// scheme ("x://"). Such a text is never opened as a path, valid or not.
bool IsNetworkTarget(const std::string &text);

// False for anything malformed: unknown scheme, no host, no port or one
// outside 1..65535, characters a host name cannot have, anything after the
// port, an overlong text.
bool ParseTarget(const std::string &text, Target &target);

// "rfc2217://[::1]:2217" for the listing and messages.
std::string TargetText(const Target &target);

}  // namespace Net
}  // namespace Platform
