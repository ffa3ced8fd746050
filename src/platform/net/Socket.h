// A connected TCP stream, the one thing a network line needs from the
// platform's sockets. One implementation per OS; the library never listens.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Platform {
namespace Net {

class Socket {
public:
    virtual ~Socket() = default;
    // Sends every byte; false when the connection is gone or stays full
    // for longer than a line would ever block.
    virtual bool Send(const char *data, std::size_t length) = 0;
    // What is queued, without waiting: the count read, 0 when nothing is
    // there, -1 when the peer closed the connection or it failed.
    virtual long Receive(char *buffer, std::size_t size) = 0;
    // Blocks until bytes (or the end of the stream) can be read, a window
    // message waits for the calling thread (where threads have message
    // queues), or timeoutMs passed: 1 readable, 0 not, -1 failed.
    virtual int WaitReadable(uint32_t timeoutMs) = 0;
};

// Resolves host and connects within timeoutMs in all; null when it cannot.
std::unique_ptr<Socket> ConnectTcp(const std::string &host, uint16_t port, uint32_t timeoutMs);

}  // namespace Net
}  // namespace Platform
