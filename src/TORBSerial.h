// The serial-port driver: opens one port, writes texts, reads lines.
#pragma once
#include <cstdint>
#include <memory>

#include "TWCCriticalSection.h"
#include "ZELTypes.h"
#include "platform/SerialDevice.h"

enum HandshakeMode : uint8_t { HandshakeHardware = 0, HandshakeDsr = 1, HandshakeNone = 2 };

// Serialises every single write and line read of every port in the process.
TWCCriticalSection &PortLock();
void ConstructPortLock();
void DestroyPortLock();

// Which lock a port's writes and line reads take: the one PortLock (the
// default) or a lock of the port's own, so that probes on different ports
// exchange in parallel. A port keeps the scope it was constructed under.
enum PortLockScope : int { PortLockScopeProcess = 0, PortLockScopePort = 1 };
// 0; 11 for an unknown scope; 7 while any TORBSerial exists (nothing changes).
StatusCode SetPortLockScope(int scope);
int GetPortLockScope();

// Failures are raised as PSFlags: 3 open, 13 close, 14 purge, 15 port state,
// 16 write, 17 read or time-out.
class TORBSerial {
public:
    TORBSerial();
    // Frees the object only: the owner calls Close first.
    ~TORBSerial();
    TORBSerial(const TORBSerial &) = delete;
    TORBSerial &operator=(const TORBSerial &) = delete;

    void Open(const char *portName, uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits,
              const HandshakeMode &handshake, uint32_t defaultTimeoutMs);
    bool Configure(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits);
    void Close();
    void Purge();
    uint32_t BytesWaiting();
    void Write(const char *text);
    void WriteNullCommand();
    // One line up to CR or LF into buffer; returns the count including the
    // terminating zero. timeoutMs bounds the silence before and between bytes
    // (0xFFFFFFFF the default, 0 no limit).
    uint32_t Read(char *buffer, uint32_t size, uint32_t timeoutMs);

    bool IsOpen = false;
    uint32_t DefaultTimeout = 2000;

    // The lock this port's writes and reads hold: PortLock, or OwnLock.
    TWCCriticalSection &Lock();

private:
    void WriteBytes(const char *data, std::size_t length);

    std::unique_ptr<Platform::SerialDevice> Handle;
    std::unique_ptr<TWCCriticalSection> OwnLock;
};
