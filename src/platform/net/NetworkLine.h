// A serial line reached over TCP, raw or with RFC 2217 COM port control:
// one more serial device, so the driver's rules hold on it unchanged.
#pragma once
#include <memory>
#include <string>

#include "../SerialDevice.h"

namespace Platform {
namespace Net {

// Opens the line a target text names ("rfc2217://host:port",
// "socket://host:port"). Null when the text is malformed (nothing is sent
// then), the host cannot be reached or does not answer within the open's
// bound, or this process holds the same target open already.
std::unique_ptr<SerialDevice> OpenNetworkLine(const std::string &targetText);
// The same, with why it failed in reason.
std::unique_ptr<SerialDevice> OpenNetworkLine(const std::string &targetText, std::string &reason);

// The bound within which an open either succeeds or fails.
constexpr uint32_t OpenBoundMs = 2500;
// Received data held at most (give or take one read) before the reader
// takes it; the rest waits in the socket, whose window holds the server back.
constexpr std::size_t MaxHeld = 16 * ReadAheadSize;
// How long the line settings' answers are awaited.
constexpr uint32_t SettingsBoundMs = 2000;

}  // namespace Net
}  // namespace Platform
