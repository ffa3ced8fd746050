// An open serial device: the operations the port driver needs, nothing more.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Platform {

enum class Handshake : uint8_t { Hardware = 0, Dsr = 1, None = 2 };

// Data bits 7 or 8; parity 0 none, 1 odd, 2 even, 3 mark, 4 space;
// stop bits 0 one, 1 one and a half, 2 two (the device-control encodings).
struct LineSettings {
    uint32_t Baud = 9600;
    uint8_t DataBits = 8;
    uint8_t Parity = 0;
    uint8_t StopBits = 0;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Applies all settings including flow control. False when refused; the
    // device then keeps its previous settings.
    virtual bool SetState(const LineSettings &line, Handshake handshake) = 0;
    // Applies speed and frame only, keeping parity checking and flow control.
    virtual bool SetLine(const LineSettings &line) = 0;
    // Makes reads return at once with whatever is queued.
    virtual void SetNonBlockingReads() = 0;
    virtual bool Close() = 0;
    // Discards both queues, the read-ahead included, and aborts pending
    // transfers.
    virtual bool Purge() = 0;
    // Bytes received and not yet read: the system's receive queue plus the
    // read-ahead. Clears a pending error condition.
    virtual bool BytesWaiting(uint32_t &count) = 0;
    virtual bool Write(const char *data, std::size_t length) = 0;
    // Reads one byte; true with got=false when nothing was there. Served
    // from the read-ahead; when that is empty, one read fetches whatever is
    // queued (up to the read-ahead's size), so a burst costs one call.
    virtual bool ReadByte(char &byte, bool &got) = 0;
    // Bytes in the read-ahead alone, known without a system call.
    virtual uint32_t Buffered() const = 0;
    // Blocks until a byte is queued, a window message waits for the calling
    // thread (where threads have message queues), or timeoutMs passed; false
    // on a device error. Used to avoid spinning while a reply is awaited.
    // ready tells that bytes are known to be queued, so that the reader
    // need not ask for the count again.
    virtual bool WaitReadable(uint32_t timeoutMs, bool &ready) = 0;
};

// What one read fetches at most into the read-ahead.
constexpr std::size_t ReadAheadSize = 256;

// Opens a port by its library name ("COM3", "\\.\COM12") exclusively for
// reading and writing. Null when it cannot be opened; reason then says what
// the name stands for here and why the system refused it, in words that do
// not depend on the host's language ("is /dev/ttyUSB0: open: Permission
// denied"), or, where the system opens the name itself, why it refused it
// ("CreateFileA: ERROR_ACCESS_DENIED ...").
std::unique_ptr<SerialDevice> OpenSerialDevice(const char *portName, std::string &reason);

// The system path a port name stands for on this machine (the name itself
// where the OS opens port names directly).
std::string DevicePathForPort(const char *portName);

}  // namespace Platform
