#include "../net/Socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

namespace Platform {
namespace Net {

namespace {

// A stuck send (the peer stopped reading) fails after this long rather than
// blocking the port lock for ever.
constexpr int SendStallMs = 5000;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int Remaining(int64_t deadline) {
    const int64_t left = deadline - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Name resolution cannot be given a time-out, so it runs on a thread of its
// own that the caller stops waiting for at the deadline; whichever side is
// last frees the request.
struct Resolution {
    std::string Host, Service;
    addrinfo *Result = nullptr;
    int Error = 0;
    std::atomic<int> References{2};
    std::atomic<bool> Done{false};
    int Wake[2] = {-1, -1};

    void Release() {
        if (References.fetch_sub(1) != 1) return;
        if (Result) freeaddrinfo(Result);
        if (Wake[0] >= 0) close(Wake[0]);
        if (Wake[1] >= 0) close(Wake[1]);
        delete this;
    }
};

void *Resolve(void *raw) {
    auto *r = static_cast<Resolution *>(raw);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    r->Error = getaddrinfo(r->Host.c_str(), r->Service.c_str(), &hints, &r->Result);
    r->Done.store(true);
    const char done = 1;
    if (write(r->Wake[1], &done, 1) < 0) {
        // The waiter also sees Done when its wait ends.
    }
    r->Release();
    return nullptr;
}

// The addresses of host, or null (and nothing to free) when it does not
// resolve by the deadline.
addrinfo *Lookup(const std::string &host, uint16_t port, int64_t deadline, Resolution *&owner) {
    owner = nullptr;
    auto *r = new (std::nothrow) Resolution;
    if (!r) return nullptr;
    r->Host = host;
    r->Service = std::to_string(port);
    if (pipe2(r->Wake, O_CLOEXEC) != 0) {
        r->References = 1;
        r->Release();
        return nullptr;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &Resolve, r) != 0) {
        r->References = 1;
        r->Release();
        return nullptr;
    }
    pthread_detach(thread);
    while (!r->Done.load()) {
        const int left = Remaining(deadline);
        if (left == 0) break;
        pollfd p{r->Wake[0], POLLIN, 0};
        poll(&p, 1, left);
    }
    if (!r->Done.load() || r->Error != 0 || !r->Result) {
        r->Release();
        return nullptr;
    }
    owner = r;
    return r->Result;
}

int ConnectOne(const addrinfo *a, int64_t deadline) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) return -1;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int r;
        do {
            r = poll(&p, 1, Remaining(deadline));
        } while (r < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        if (r <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            close(fd);
            return -1;
        }
    }
    // Commands are a few bytes each and wait for their reply.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

class PosixSocket final : public Socket {
public:
    explicit PosixSocket(int fd) : Fd(fd) {}
    ~PosixSocket() override { close(Fd); }

    bool Send(const char *data, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = send(Fd, data + done, length - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            pollfd p{Fd, POLLOUT, 0};
            const int r = poll(&p, 1, SendStallMs);
            if (r == 0 || (r < 0 && errno != EINTR)) return false;
        }
        return true;
    }

    long Receive(char *buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = recv(Fd, buffer, size, 0);
            if (n > 0) return static_cast<long>(n);
            if (n == 0) return -1;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return -1;
        }
    }

    int WaitReadable(uint32_t timeoutMs) override {
        pollfd p{Fd, POLLIN, 0};
        const int ms = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
        const int r = poll(&p, 1, ms);
        if (r < 0) return errno == EINTR ? 0 : -1;
        if (r == 0) return 0;
        // A hang-up or error reads as the end of the stream.
        return 1;
    }

private:
    int Fd;
};

}  // namespace

std::unique_ptr<Socket> ConnectTcp(const std::string &host, uint16_t port, uint32_t timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    Resolution *owner = nullptr;
    const addrinfo *list = Lookup(host, port, deadline, owner);
    if (!list) return nullptr;
    int fd = -1;
    for (const addrinfo *a = list; a && fd < 0 && Remaining(deadline) > 0; a = a->ai_next) fd = ConnectOne(a, deadline);
    owner->Release();
    if (fd < 0) return nullptr;
    return std::make_unique<PosixSocket>(fd);
}

}  // namespace Net
}  // namespace Platform
