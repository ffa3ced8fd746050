#include "emu_client.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace emutest {

PtyClient::PtyClient(const std::string &path, uint32_t baud) {
    Fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Fd >= 0) SetRate(baud);
}

PtyClient::~PtyClient() {
    if (Fd >= 0) close(Fd);
}

void PtyClient::SetRate(uint32_t baud) {
    struct termios2 t {};
    ioctl(Fd, TCGETS2, &t);
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = BOTHER | CS8 | CREAD | CLOCAL;
    t.c_ispeed = t.c_ospeed = baud;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ioctl(Fd, TCSETS2, &t);
}

void PtyClient::Write(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(Fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string PtyClient::ReadLine(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const std::size_t cr = Pending.find('\r');
        if (cr != std::string::npos) {
            std::string line = Pending.substr(0, cr + 1);
            Pending.erase(0, cr + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        struct pollfd p = {Fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(Fd, buffer, sizeof buffer);
        if (n > 0) Pending.append(buffer, static_cast<std::size_t>(n));
        else if (p.revents & (POLLHUP | POLLERR)) return {};
    }
}

bool PtyClient::WaitForHangup(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        struct pollfd p = {Fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (p.revents & (POLLHUP | POLLERR)) return true;
        char buffer[64];
        const ssize_t n = read(Fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

}  // namespace emutest
