#include "../SerialDevice.h"

#include <windows.h>

#include <cctype>
#include <cstring>

#include "../net/NetTarget.h"
#include "../net/NetworkLine.h"

namespace Platform {

namespace {

constexpr DWORD PurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

void ApplyLine(DCB &dcb, const LineSettings &line) {
    dcb.BaudRate = line.Baud;
    dcb.ByteSize = line.DataBits;
    dcb.Parity = line.Parity;
    dcb.StopBits = line.StopBits;
}

class Win32SerialDevice final : public SerialDevice {
public:
    explicit Win32SerialDevice(HANDLE handle) : Handle(handle) {}
    // The driver closes the port itself; an object that is dropped without
    // that still must not leak the handle.
    ~Win32SerialDevice() override {
        if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
    }

    bool SetState(const LineSettings &line, Handshake handshake) override {
        DCB dcb;
        ZeroMemory(&dcb, sizeof dcb);
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(Handle, &dcb)) return false;
        ApplyLine(dcb, line);
        dcb.fBinary = 1;
        dcb.fParity = line.Parity != 0 ? 1 : 0;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = handshake == Handshake::Hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        dcb.fOutxCtsFlow = handshake == Handshake::Hardware ? 1 : 0;
        dcb.fOutxDsrFlow = handshake == Handshake::None ? 0 : 1;
        dcb.fDsrSensitivity = handshake == Handshake::None ? 0 : 1;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        // Zero bytes are data on these lines.
        dcb.fNull = 0;
        dcb.fAbortOnError = 0;
        return SetCommState(Handle, &dcb) != FALSE;
    }

    bool SetLine(const LineSettings &line) override {
        DCB dcb;
        ZeroMemory(&dcb, sizeof dcb);
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(Handle, &dcb)) return false;
        ApplyLine(dcb, line);
        return SetCommState(Handle, &dcb) != FALSE;
    }

    void SetNonBlockingReads() override {
        // A read returns at once with whatever is queued; a write has no
        // time-out.
        COMMTIMEOUTS timeouts;
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = 0;
        SetCommTimeouts(Handle, &timeouts);
    }

    bool Close() override {
        Next = End = 0;
        if (Handle == INVALID_HANDLE_VALUE) return false;
        const HANDLE handle = Handle;
        Handle = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != FALSE;
    }

    bool Purge() override {
        Next = End = 0;
        return PurgeComm(Handle, PurgeAll) != FALSE;
    }

    bool BytesWaiting(uint32_t &count) override {
        DWORD errors = 0;
        COMSTAT status;
        ZeroMemory(&status, sizeof status);
        if (!ClearCommError(Handle, &errors, &status)) return false;
        count = status.cbInQue + Buffered();
        return true;
    }

    uint32_t Buffered() const override { return static_cast<uint32_t>(End - Next); }

    bool Write(const char *data, std::size_t length) override {
        DWORD written = 0;
        return WriteFile(Handle, data, static_cast<DWORD>(length), &written, nullptr) != FALSE;
    }

    bool ReadByte(char &byte, bool &got) override {
        got = false;
        if (Next == End) {
            // The port's time-outs make this return at once with what is
            // queued, up to the read-ahead's size.
            DWORD read = 0;
            Next = End = 0;
            if (!ReadFile(Handle, Ahead, static_cast<DWORD>(sizeof Ahead), &read, nullptr)) return false;
            if (read == 0) return true;
            End = read;
        }
        byte = Ahead[Next++];
        got = true;
        return true;
    }

    bool WaitReadable(uint32_t timeoutMs, bool &ready) override {
        ready = false;
        // The port is not opened for overlapped I/O, so a comm event could
        // not be waited for with a bound: look at the queue each millisecond,
        // and return for a window message so that the reader dispatches it.
        const DWORD start = GetTickCount();
        for (;;) {
            uint32_t count = 0;
            if (!BytesWaiting(count)) return false;
            ready = count != 0;
            if (ready || GetTickCount() - start >= timeoutMs) return true;
            MSG message;
            if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return true;
            Sleep(1);
        }
    }

private:
    HANDLE Handle;
    // Bytes fetched and not yet handed out: Ahead[Next..End).
    char Ahead[ReadAheadSize];
    std::size_t Next = 0;
    std::size_t End = 0;
};

}  // namespace

namespace {
// A system error by its name, the same in every language of Windows
// (FormatMessage would answer in the user's).
std::string SystemReason(DWORD code) {
    static const struct {
        DWORD Code;
        const char *Name;
    } names[] = {
        {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND (no such port)"},
        {ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND (no such port)"},
        {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED (in use by another program, or not permitted)"},
        {ERROR_SHARING_VIOLATION, "ERROR_SHARING_VIOLATION (in use by another program)"},
        {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE (the device did not work)"},
        {ERROR_SEM_TIMEOUT, "ERROR_SEM_TIMEOUT"},
        {ERROR_INVALID_NAME, "ERROR_INVALID_NAME"},
        {ERROR_BAD_UNIT, "ERROR_BAD_UNIT"},
        {ERROR_DEVICE_IN_USE, "ERROR_DEVICE_IN_USE"},
    };
    for (const auto &n : names)
        if (n.Code == code) return n.Name;
    return "system error " + std::to_string(code);
}

// The value of ZELPROBE_COMn for "COMn" or "\\.\COMn"; empty when the name
// is no such port or the variable is not set.
std::string Mapping(const char *portName) {
    if (std::strncmp(portName, "\\\\.\\", 4) == 0) portName += 4;
    if (std::strncmp(portName, "COM", 3) != 0 || !portName[3]) return std::string();
    for (const char *p = portName + 3; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return std::string();
    if (std::strlen(portName + 3) > 4) return std::string();
    const std::string setting = std::string("ZELPROBE_") + portName;
    const DWORD size = GetEnvironmentVariableA(setting.c_str(), nullptr, 0);
    if (size == 0) return std::string();
    std::string value(size, '\0');
    const DWORD n = GetEnvironmentVariableA(setting.c_str(), &value[0], size);
    if (n == 0 || n >= size) return std::string();
    value.resize(n);
    return value;
}
}  // namespace

std::unique_ptr<SerialDevice> OpenSerialDevice(const char *portName, std::string &reason) {
    reason = "names no port";
    if (!portName) return nullptr;
    // A network line behind a COM name is looked up before the device
    // namespace; without a mapping nothing changes.
    const std::string mapped = Mapping(portName);
    // Other values are left alone: a Windows COM name names its device already.
    if (Net::IsNetworkTarget(mapped)) {
        std::unique_ptr<SerialDevice> line = Net::OpenNetworkLine(mapped, reason);
        reason = "is " + mapped + ": " + reason;
        return line;
    }
    const HANDLE handle =
        CreateFileA(portName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = "CreateFileA: " + SystemReason(GetLastError());
        return nullptr;
    }
    reason.clear();
    return std::make_unique<Win32SerialDevice>(handle);
}

std::string DevicePathForPort(const char *portName) {
    return portName ? portName : "";
}

}  // namespace Platform
