#include "../SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../net/NetTarget.h"
#include "../net/NetworkLine.h"
#include "Termios2.h"

namespace Platform {

namespace {

bool Frame(termios2 &t, const LineSettings &line) {
    tcflag_t size = 0;
    switch (line.DataBits) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return false;
    }
    tcflag_t parity = 0;
    switch (line.Parity) {
        case 0:
            parity = 0;
            break;
        case 1:
            parity = PARENB | PARODD;
            break;
        case 2:
            parity = PARENB;
            break;
        case 3:
            parity = PARENB | PARODD | CMSPAR;
            break;
        case 4:
            parity = PARENB | CMSPAR;
            break;
        default:
            return false;
    }
    tcflag_t stop = 0;
    switch (line.StopBits) {
        case 0:
            stop = 0;
            break;
        // A UART sends one and a half stop bits for CSTOPB with 5 data bits
        // and has no such setting otherwise.
        case 1:
            if (line.DataBits != 5) return false;
            stop = CSTOPB;
            break;
        case 2:
            stop = CSTOPB;
            break;
        default:
            return false;
    }
    // Rate 0 would hang the line up instead of setting a speed.
    if (line.Baud == 0) return false;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= size | parity | stop | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = line.Baud;
    t.c_ospeed = line.Baud;
    return true;
}

}  // namespace

bool BuildTermios(const termios2 &current, const LineSettings &line, Handshake handshake, termios2 &result) {
    termios2 t = current;
    if (!Frame(t, line)) return false;
    // Raw bytes: no translation, no echo, no signals, no software flow
    // control; zero bytes and CR arrive as they were sent.
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY | IGNPAR | INPCK);
    if (line.Parity != 0) t.c_iflag |= INPCK;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    // DSR flow control has no termios switch; only hardware mode paces
    // the output by CTS.
    if (handshake == Handshake::Hardware)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
    result = t;
    return true;
}

bool BuildLine(const termios2 &current, const LineSettings &line, termios2 &result) {
    termios2 t = current;
    if (!Frame(t, line)) return false;
    result = t;
    return true;
}

namespace {

int Ioctl(int fd, unsigned long request, void *argument) {
    int r;
    do {
        r = ioctl(fd, request, argument);
    } while (r < 0 && errno == EINTR);
    return r;
}

class PosixSerialDevice final : public SerialDevice {
public:
    explicit PosixSerialDevice(int fd) : Fd(fd) {}
    ~PosixSerialDevice() override {
        if (Fd >= 0) Close();
    }

    bool SetState(const LineSettings &line, Handshake handshake) override {
        termios2 current{}, wanted{};
        if (Ioctl(Fd, TCGETS2, &current) != 0) return false;
        if (!BuildTermios(current, line, handshake, wanted)) return false;
        if (Ioctl(Fd, TCSETS2, &wanted) != 0) return false;
        // DTR always raised, RTS too unless the hardware handshake drives
        // it. A pseudo-terminal has no modem lines, hence no check.
        int lines = handshake == Handshake::Hardware ? TIOCM_DTR : TIOCM_DTR | TIOCM_RTS;
        Ioctl(Fd, TIOCMBIS, &lines);
        return true;
    }

    bool SetLine(const LineSettings &line) override {
        termios2 current{}, wanted{};
        if (Ioctl(Fd, TCGETS2, &current) != 0) return false;
        if (!BuildLine(current, line, wanted)) return false;
        return Ioctl(Fd, TCSETS2, &wanted) == 0;
    }

    void SetNonBlockingReads() override {
        // The descriptor is non-blocking already; these make a blocking
        // read return at once as well.
        termios2 t{};
        if (Ioctl(Fd, TCGETS2, &t) != 0) return;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        Ioctl(Fd, TCSETS2, &t);
    }

    bool Close() override {
        if (Fd < 0) return false;
        const int fd = Fd;
        Fd = -1;
        Next = End = 0;
        // A terminal that outlives this open (a pseudo-terminal whose other
        // side stays) must not stay barred to the next user.
        Ioctl(fd, TIOCNXCL, nullptr);
        // The descriptor is released even when close reports an error.
        return ::close(fd) == 0;
    }

    bool Purge() override {
        Next = End = 0;
        return Fd >= 0 && ioctl(Fd, TCFLSH, TCIOFLUSH) == 0;
    }

    bool BytesWaiting(uint32_t &count) override {
        int queued = 0;
        if (Fd < 0 || Ioctl(Fd, FIONREAD, &queued) != 0) return false;
        count = (queued > 0 ? static_cast<uint32_t>(queued) : 0) + Buffered();
        return true;
    }

    uint32_t Buffered() const override { return static_cast<uint32_t>(End - Next); }

    bool Write(const char *data, std::size_t length) override {
        if (Fd < 0) return false;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(Fd, data + done, length - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            // The output queue is full: a synchronous write waits for room,
            // without a time-out, as long as the line is there.
            pollfd p{Fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, -1);
            if (r < 0 && errno != EINTR) return false;
            if (r > 0 && !(p.revents & POLLOUT)) return false;
        }
        return true;
    }

    bool ReadByte(char &byte, bool &got) override {
        got = false;
        if (Fd < 0) return false;
        if (Next == End) {
            Next = End = 0;
            for (;;) {
                const ssize_t n = ::read(Fd, Ahead, sizeof Ahead);
                if (n > 0) {
                    End = static_cast<std::size_t>(n);
                    break;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
                // End of file or EIO: the other end of the line is gone.
                return false;
            }
        }
        byte = Ahead[Next++];
        got = true;
        return true;
    }

    bool WaitReadable(uint32_t timeoutMs, bool &ready) override {
        ready = false;
        if (Fd < 0) return false;
        if (Next != End) {
            ready = true;
            return true;
        }
        pollfd p{Fd, POLLIN, 0};
        const int ms = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
        const int r = ::poll(&p, 1, ms);
        if (r < 0) return errno == EINTR;
        if (r == 0) return true;
        ready = (p.revents & POLLIN) != 0;
        // A hang-up without data would wake poll at once on every pass.
        return ready;
    }

private:
    int Fd;
    // Bytes fetched and not yet handed out: Ahead[Next..End).
    char Ahead[ReadAheadSize];
    std::size_t Next = 0;
    std::size_t End = 0;
};

// The system's words for an errno value, in English whatever the locale:
// strerror follows LC_MESSAGES.
std::string SystemReason(int code) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char *text = strerrordesc_np(code)) return text;
#endif
    return "error " + std::to_string(code);
}

// "COMn" after an optional device-namespace prefix: n, or 0 when the name
// is no such port.
unsigned PortNumber(const char *name) {
    if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
    if (std::strncmp(name, "COM", 3) != 0) return 0;
    name += 3;
    if (*name == 0) return 0;
    unsigned n = 0;
    for (; *name; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name))) return 0;
        n = n * 10 + static_cast<unsigned>(*name - '0');
        if (n > 9999) return 0;
    }
    return n;
}

}  // namespace

std::string DevicePathForPort(const char *portName) {
    if (!portName) return std::string();
    const unsigned n = PortNumber(portName);
    if (n == 0) return std::string();
    const std::string setting = "ZELPROBE_COM" + std::to_string(n);
    if (const char *path = std::getenv(setting.c_str()); path && *path) return path;
    return "/dev/ttyS" + std::to_string(n - 1);
}

std::unique_ptr<SerialDevice> OpenSerialDevice(const char *portName, std::string &reason) {
    const std::string path = DevicePathForPort(portName);
    reason = "names no COM port";
    if (path.empty()) return nullptr;
    // A mapping may name a network line instead of a device.
    if (Net::IsNetworkTarget(path)) {
        std::unique_ptr<SerialDevice> line = Net::OpenNetworkLine(path, reason);
        reason = "is " + path + ": " + reason;
        return line;
    }
    // Never the controlling terminal of the host; non-blocking so that the
    // open does not wait for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = "is " + path + ": open: " + SystemReason(errno);
        return nullptr;
    }
    auto device = std::make_unique<PosixSerialDevice>(fd);
    termios2 t{};
    // Not a terminal: no serial port.
    if (Ioctl(fd, TCGETS2, &t) != 0) {
        reason = "is " + path + ": not a serial port (" + SystemReason(errno) + ")";
        return nullptr;
    }
    // TIOCEXCL keeps other users out but not root; the lock keeps a second
    // open by this library out whoever runs it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || Ioctl(fd, TIOCEXCL, nullptr) != 0) {
        reason = "is " + path + ": in use by another program or probe (" + SystemReason(errno) + ")";
        return nullptr;
    }
    reason.clear();
    return device;
}

}  // namespace Platform
