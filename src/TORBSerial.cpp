#include "TORBSerial.h"

#include <cstring>
#include <new>
#include <utility>

#include "TErrorDetail.h"
#include "platform/Thread.h"

namespace {
// Lives from load to unload in static storage, so neither the order of static
// destructors at exit nor a probe closing its line during unload can find it
// gone. The flag guards against a second construction or destruction.
alignas(TWCCriticalSection) unsigned char PortLockStorage[sizeof(TWCCriticalSection)];
bool PortLockConstructed = false;

struct PortLockAtLoad {
    PortLockAtLoad() { ConstructPortLock(); }
} portLockAtLoad;
}  // namespace

void ConstructPortLock() {
    if (PortLockConstructed) return;
    new (PortLockStorage) TWCCriticalSection();
    PortLockConstructed = true;
}

void DestroyPortLock() {
    if (!PortLockConstructed) return;
    PortLock().~TWCCriticalSection();
    PortLockConstructed = false;
}

TWCCriticalSection &PortLock() {
    ConstructPortLock();
    return *reinterpret_cast<TWCCriticalSection *>(PortLockStorage);
}

namespace {
// The scope and the number of live ports change together under ScopeLock, so
// a port under construction and a scope change never cross.
struct ScopeState {
    TWCCriticalSection Lock;
    int Scope = PortLockScopeProcess;
    unsigned long LivePorts = 0;
};

ScopeState &Scope() {
    // Never destroyed: a port closed during unload still counts itself out.
    static ScopeState *state = new ScopeState;
    return *state;
}

[[noreturn]] void Raise(StatusCode code) {
    throw PSFlags{code};
}

// Waiting on the device instead of sleeping 1 ms per pass keeps a reply's
// latency at the wire time. The wait ends for a byte, for a window message
// (so the pump keeps up) and just after the time-out would expire, so it
// needs no short slice; the bound only keeps a wait without time-out finite.
constexpr uint32_t MaxWaitMs = 1000;
}  // namespace

StatusCode SetPortLockScope(int scope) {
    if (scope != PortLockScopeProcess && scope != PortLockScopePort) return Status::InvalidParameter;
    TWCSectionGuard guard(Scope().Lock);
    if (Scope().LivePorts != 0) return Status::Busy;
    Scope().Scope = scope;
    return Status::Ok;
}

int GetPortLockScope() {
    TWCSectionGuard guard(Scope().Lock);
    return Scope().Scope;
}

TORBSerial::TORBSerial() {
    TWCSectionGuard guard(Scope().Lock);
    if (Scope().Scope == PortLockScopePort) OwnLock = std::make_unique<TWCCriticalSection>();
    ++Scope().LivePorts;
}

TORBSerial::~TORBSerial() {
    TWCSectionGuard guard(Scope().Lock);
    --Scope().LivePorts;
}

TWCCriticalSection &TORBSerial::Lock() {
    return OwnLock ? *OwnLock : PortLock();
}

void TORBSerial::Open(const char *portName, uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits,
                      const HandshakeMode &handshake, uint32_t defaultTimeoutMs) {
    if (IsOpen) return;
    DefaultTimeout = defaultTimeoutMs;
    std::string reason;
    Handle = Platform::OpenSerialDevice(portName, reason);
    if (!Handle) {
        IsOpen = false;
        // "COM3 is /dev/ttyUSB0: ..." for a name that stands for something
        // else, "COM3: CreateFileA: ..." for one the system opens itself.
        const bool standsFor = reason.compare(0, 3, "is ") == 0 || reason.compare(0, 6, "names ") == 0;
        TErrorDetail::Note(std::string(portName ? portName : "") + (standsFor ? " " : ": ") + reason);
        Raise(Status::CannotOpenPort);
    }
    Platform::LineSettings line;
    line.Baud = baud;
    line.DataBits = dataBits;
    line.Parity = parity;
    line.StopBits = stopBits;
    // Reads return at once whatever the line settings: the read-ahead asks
    // for a whole buffer and would otherwise wait for it to fill. Set first,
    // because a port whose settings are refused stays in use.
    Handle->SetNonBlockingReads();
    if (!Handle->SetState(line, static_cast<Platform::Handshake>(handshake))) {
        // The port stays usable with its previous settings.
        IsOpen = false;
        return;
    }
    IsOpen = true;
}

bool TORBSerial::Configure(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
    Platform::LineSettings line;
    line.Baud = baud;
    line.DataBits = dataBits;
    line.Parity = parity;
    line.StopBits = stopBits;
    const bool accepted = Handle && Handle->SetLine(line);
    if (!accepted) IsOpen = false;
    return accepted;
}

void TORBSerial::Close() {
    if (!Handle || !Handle->Close()) Raise(Status::CloseError);
    IsOpen = false;
}

void TORBSerial::Purge() {
    if (!Handle || !Handle->Purge()) Raise(Status::PurgeError);
}

uint32_t TORBSerial::BytesWaiting() {
    uint32_t count = 0;
    if (!Handle || !Handle->BytesWaiting(count)) Raise(Status::PortError);
    return count;
}

void TORBSerial::WriteBytes(const char *data, std::size_t length) {
    TWCSectionGuard lock(Lock());
    Purge();
    if (!Handle->Write(data, length)) Raise(Status::WriteError);
}

void TORBSerial::Write(const char *text) {
    WriteBytes(text, std::strlen(text));
}

void TORBSerial::WriteNullCommand() {
    static const char null[2] = {0x00, 0x0D};
    WriteBytes(null, sizeof null);
}

uint32_t TORBSerial::Read(char *buffer, uint32_t size, uint32_t timeoutMs) {
    TWCSectionGuard lock(Lock());
    if (size == 0) return 0;
    buffer[0] = 0;
    uint32_t count = 0;
    const uint32_t t = timeoutMs == 0xFFFFFFFFu ? DefaultTimeout : timeoutMs;
    uint32_t start = t != 0 ? Platform::TickMs() : 0;
    // Right after a byte the queue is almost always empty again: the next
    // pass waits first (the wait returns at once when bytes are there)
    // rather than asking for a count that would be 0. A wait that has seen
    // bytes arrive spares the next pass the count: one system call less
    // per paced byte.
    bool tookByte = false;
    bool ready = false;
    for (;;) {
        // One clock read per pass: a pass takes microseconds, the tick is a
        // millisecond.
        const uint32_t now = t != 0 ? Platform::TickMs() : 0;
        if (t != 0 && static_cast<uint32_t>(now - start) > t) {
            Purge();
            Raise(Status::ReadError);
        }
        Platform::PumpOneMessage();
        uint32_t wait = MaxWaitMs;
        if (t != 0) {
            // Wake just after the time-out would expire.
            const uint32_t left = t - static_cast<uint32_t>(now - start) + 1;
            if (left < wait) wait = left;
        }
        if (tookByte && Handle->Buffered() == 0) {
            tookByte = false;
            if (!Handle->WaitReadable(wait, ready)) Platform::SleepMs(1);
            continue;
        }
        // Bytes the device has fetched already, or that the wait has just
        // seen, are waiting without asking the system again.
        if (Handle->Buffered() != 0 || std::exchange(ready, false) || BytesWaiting() != 0) {
            char byte = 0;
            bool got = false;
            if (!Handle->ReadByte(byte, got)) {
                Purge();
                Raise(Status::ReadError);
            }
            if (got) {
                // Only a byte restarts the time-out: a wake-up that finds
                // nothing to read must not hold it off.
                start = now;
                if (byte == '\r' || byte == '\n') {
                    buffer[count] = 0;
                    return count + 1;
                }
                buffer[count++] = byte;
                tookByte = true;
            }
        } else if (count < size - 1) {
            // A full buffer (size 1) returns below without waiting for a byte.
            if (!Handle->WaitReadable(wait, ready)) Platform::SleepMs(1);
        }
        if (count >= size - 1) {
            buffer[size - 1] = 0;
            return size;
        }
    }
}
