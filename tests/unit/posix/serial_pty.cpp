#include "serial_pty.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "TestEnvironment.h"
#include "platform/Thread.h"

TPtyPeer::TPtyPeer(unsigned comNumber) {
    Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0) return;
    char name[128] = {};
    if (grantpt(Master) != 0 || unlockpt(Master) != 0 || ptsname_r(Master, name, sizeof name) != 0) {
        close(Master);
        Master = -1;
        return;
    }
    Terminal = name;
    const std::string n = std::to_string(comNumber);
    Port = "\\\\.\\COM" + n;
    SetEnvironment(("ZELPROBE_COM" + n).c_str(), Terminal.c_str());
}

TPtyPeer::~TPtyPeer() {
    if (Master >= 0) close(Master);
}

void TPtyPeer::Hangup() {
    if (Master >= 0) close(Master);
    Master = -1;
}

void TPtyPeer::Send(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
    }
}

std::string TPtyPeer::Receive(std::size_t count, uint32_t boundMs) {
    std::string got;
    const uint32_t start = Platform::TickMs();
    while (got.size() < count) {
        const uint32_t elapsed = Platform::TickMs() - start;
        if (elapsed > boundMs) break;
        pollfd p{Master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(boundMs - elapsed)) <= 0) continue;
        char byte = 0;
        if (read(Master, &byte, 1) == 1) got += byte;
    }
    return got;
}

uint32_t TPtyPeer::Baud() const {
    // Terminal ioctls on the master side act on the terminal side.
    termios2 t{};
    if (ioctl(Master, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}
