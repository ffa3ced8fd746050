#include "../net/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <new>

namespace Platform {
namespace Net {

namespace {

constexpr DWORD SendStallMs = 5000;

bool StartWinsock() {
    // Once per process; never cleaned up, since a probe may still close its
    // line while the library unloads.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

DWORD Remaining(DWORD start, DWORD bound) {
    const DWORD used = GetTickCount() - start;
    return used < bound ? bound - used : 0;
}

// Name resolution cannot be given a time-out, so it runs on a thread of its
// own that the caller stops waiting for at the deadline; whichever side is
// last frees the request.
struct Resolution {
    char Host[320] = {};
    char Service[8] = {};
    addrinfo *Result = nullptr;
    int Error = 0;
    HANDLE Done = nullptr;
    volatile LONG References = 2;

    void Release() {
        if (InterlockedDecrement(&References) != 0) return;
        if (Result) freeaddrinfo(Result);
        if (Done) CloseHandle(Done);
        delete this;
    }
};

DWORD WINAPI Resolve(void *raw) {
    auto *r = static_cast<Resolution *>(raw);
    addrinfo hints;
    ZeroMemory(&hints, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    r->Error = getaddrinfo(r->Host, r->Service, &hints, &r->Result);
    SetEvent(r->Done);
    r->Release();
    return 0;
}

SOCKET ConnectOne(const addrinfo *a, DWORD start, DWORD bound) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) return s;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        const DWORD left = Remaining(start, bound);
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval t{static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
        if (select(0, nullptr, &writable, &failed, &t) != 1 || !FD_ISSET(s, &writable)) {
            closesocket(s);
            return INVALID_SOCKET;
        }
    }
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    return s;
}

class Win32Socket final : public Socket {
public:
    explicit Win32Socket(SOCKET s) : S(s) {}
    ~Win32Socket() override { closesocket(S); }

    bool Send(const char *data, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            const int n = send(S, data + done, static_cast<int>(length - done), 0);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return false;
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(S, &writable);
            timeval t{static_cast<long>(SendStallMs / 1000), 0};
            if (select(0, nullptr, &writable, nullptr, &t) != 1) return false;
        }
        return true;
    }

    long Receive(char *buffer, std::size_t size) override {
        const int n = recv(S, buffer, static_cast<int>(size), 0);
        if (n > 0) return n;
        if (n == 0) return -1;
        return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    }

    int WaitReadable(uint32_t timeoutMs) override {
        // Short slices so that a window message for the reading thread is
        // seen within a millisecond or so, as on a serial port.
        const DWORD start = GetTickCount();
        for (;;) {
            const DWORD left = Remaining(start, timeoutMs);
            const DWORD slice = left < 2 ? left : 2;
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(S, &readable);
            timeval t{0, static_cast<long>(slice) * 1000};
            const int r = select(0, &readable, nullptr, nullptr, &t);
            if (r == SOCKET_ERROR) return -1;
            if (r > 0) return 1;
            if (Remaining(start, timeoutMs) == 0) return 0;
            MSG message;
            if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) return 0;
        }
    }

private:
    SOCKET S;
};

}  // namespace

std::unique_ptr<Socket> ConnectTcp(const std::string &host, uint16_t port, uint32_t timeoutMs) {
    const DWORD start = GetTickCount();
    if (!StartWinsock() || host.size() >= sizeof Resolution::Host) return nullptr;
    auto *r = new (std::nothrow) Resolution;
    if (!r) return nullptr;
    lstrcpynA(r->Host, host.c_str(), sizeof r->Host);
    wsprintfA(r->Service, "%u", static_cast<unsigned>(port));
    r->Done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = r->Done ? CreateThread(nullptr, 0, &Resolve, r, 0, nullptr) : nullptr;
    if (!thread) {
        r->References = 1;
        r->Release();
        return nullptr;
    }
    CloseHandle(thread);
    const bool resolved = WaitForSingleObject(r->Done, Remaining(start, timeoutMs)) == WAIT_OBJECT_0;
    SOCKET s = INVALID_SOCKET;
    if (resolved && r->Error == 0)
        for (const addrinfo *a = r->Result; a && s == INVALID_SOCKET && Remaining(start, timeoutMs) > 0;
             a = a->ai_next)
            s = ConnectOne(a, start, timeoutMs);
    r->Release();
    if (s == INVALID_SOCKET) return nullptr;
    return std::unique_ptr<Socket>(new (std::nothrow) Win32Socket(s));
}

}  // namespace Net
}  // namespace Platform
