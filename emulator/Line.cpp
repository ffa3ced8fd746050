#include "Line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "PtyRate.h"

namespace emu {

namespace {
uint64_t MonotonicUs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::runtime_error SystemError(const std::string &what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}
}  // namespace

Line::Line(const std::string &modelName, const std::string &linkPath) : State(modelName), LinkPath(linkPath) {
    if (pipe(Wake) != 0) throw SystemError("pipe");
    try {
        OpenTerminal();
    } catch (...) {
        CloseTerminal();
        close(Wake[0]);
        close(Wake[1]);
        throw;
    }
    Worker = std::thread([this] { Run(); });
}

Line::~Line() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    const char stop = 0;
    if (write(Wake[1], &stop, 1) < 0) {
        // The worker also sees Stopping at its next wake-up.
    }
    Worker.join();
    CloseTerminal();
    if (!LinkPath.empty()) unlink(LinkPath.c_str());
    close(Wake[0]);
    close(Wake[1]);
}

void Line::OpenTerminal() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0) throw SystemError("posix_openpt");
    char name[128];
    if (grantpt(Master) != 0 || unlockpt(Master) != 0 || ptsname_r(Master, name, sizeof name) != 0)
        throw SystemError("pseudo-terminal");
    // Settings made on the master side are the slave's: raw from the start,
    // so nothing is echoed or translated before the library configures it.
    struct termios raw {};
    if (tcgetattr(Master, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(Master, TCSANOW, &raw);
    }
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
    // Holding the slave open keeps the master alive while the library opens
    // and closes the port; without it the master reads fail at every close.
    Holder = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Holder < 0) throw SystemError(std::string("open ") + name);
    Slave = name;
    if (!LinkPath.empty()) {
        struct stat st {};
        if (lstat(LinkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) throw std::runtime_error(LinkPath + " exists and is no symbolic link");
            unlink(LinkPath.c_str());
        }
        if (symlink(Slave.c_str(), LinkPath.c_str()) != 0) throw SystemError("symlink " + LinkPath);
    }
}

void Line::CloseTerminal() {
    if (Master >= 0) close(Master);
    if (Holder >= 0) close(Holder);
    Master = Holder = -1;
}

std::string Line::SlavePath() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Slave;
}

unsigned Line::Generation() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Reopened;
}

uint32_t Line::LineBaud() const {
    std::lock_guard<std::mutex> guard(Lock);
    uint32_t baud = 0;
    ReadTerminalRate(Master, baud);
    return baud;
}

std::string Line::Control(const std::string &command) {
    std::lock_guard<std::mutex> guard(Lock);
    uint32_t baud = 0;
    ReadTerminalRate(Master, baud);
    std::string answer = State.Control(command, baud);
    Changed.notify_all();
    return answer;
}

void Line::SetDefaults(std::vector<std::string> settings) {
    std::lock_guard<std::mutex> guard(Lock);
    State.SetDefaults(std::move(settings));
}

std::vector<TrafficEntry> Line::Traffic() const {
    std::lock_guard<std::mutex> guard(Lock);
    return State.Traffic();
}

bool Line::WaitForTraffic(std::size_t count, std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> guard(Lock);
    return Changed.wait_for(guard, bound, [&] { return State.TrafficCount() >= count; });
}

uint32_t Line::LastBaud() const {
    std::lock_guard<std::mutex> guard(Lock);
    return State.LastBaud();
}

void Line::OnReopen(std::function<void(const std::string &)> handler) {
    std::lock_guard<std::mutex> guard(Lock);
    ReopenHandler = std::move(handler);
}

bool Line::PauseUntil(std::chrono::steady_clock::time_point t) {
    std::unique_lock<std::mutex> guard(Lock);
    return !Changed.wait_until(guard, t, [this] { return Stopping; });
}

bool Line::PauseFor(std::chrono::steady_clock::duration d) {
    return PauseUntil(std::chrono::steady_clock::now() + d);
}

bool Line::WriteByte(char c) {
    for (;;) {
        const ssize_t n = write(Master, &c, 1);
        if (n == 1) return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The library is not reading and the terminal's queue is full.
        struct pollfd fds[2] = {{Master, POLLOUT, 0}, {Wake[0], POLLIN, 0}};
        poll(fds, 2, 100);
        std::lock_guard<std::mutex> guard(Lock);
        if (Stopping) return false;
    }
}

bool Line::Perform(const Transmission &t) {
    if (t.Vanish) {
        std::function<void(const std::string &)> handler;
        std::string path;
        {
            std::lock_guard<std::mutex> guard(Lock);
            // Closing the master hangs up the library's open port; a fresh
            // terminal (and link) stands ready for the next open.
            CloseTerminal();
            try {
                OpenTerminal();
            } catch (const std::exception &) {
                Stopping = true;
            }
            ++Reopened;
            handler = ReopenHandler;
            path = Slave;
        }
        Changed.notify_all();
        if (handler) handler(path);
        return false;
    }
    // From the moment a reply is due until its last byte goes out, a sound
    // host waits; anything it sends meanwhile is noted, once per reply.
    bool watching = t.Replies > 0;
    return PaceBursts(
        t,
        [&](std::chrono::steady_clock::time_point next) {
            if (watching && InputBefore(next)) {
                watching = false;
                std::lock_guard<std::mutex> guard(Lock);
                State.NoteOverlap();
            }
            return PauseUntil(next);
        },
        [this](char c) { return WriteByte(c); });
}

bool Line::InputBefore(std::chrono::steady_clock::time_point deadline) const {
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        timespec wait{};
        if (left.count() > 0) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        struct pollfd fds[2] = {{Master, POLLIN, 0}, {Wake[0], POLLIN, 0}};
        const int n = ppoll(fds, 2, &wait, nullptr);
        // A hang-up or the stop ends the watch; the pause that follows
        // still keeps the pace.
        if (n > 0) return (fds[0].revents & POLLIN) != 0;
        if (n == 0 || errno != EINTR) return false;
    }
}

void Line::Run() {
    std::vector<Transmission> work;
    char buffer[4096];
    for (;;) {
        int master;
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Stopping) return;
            master = Master;
        }
        struct pollfd fds[2] = {{master, POLLIN, 0}, {Wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) continue;
        const ssize_t n = read(master, buffer, sizeof buffer);
        const uint64_t received = MonotonicUs();
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // No slave side to read from; wait rather than spin.
            if (!PauseFor(std::chrono::milliseconds(10))) return;
            continue;
        }
        uint32_t baud = 0;
        ReadTerminalRate(master, baud);
        work.clear();
        {
            std::lock_guard<std::mutex> guard(Lock);
            State.Receive(std::string(buffer, static_cast<std::size_t>(n)), baud, work, received);
        }
        Changed.notify_all();
        for (const Transmission &t : work) {
            if (!Perform(t)) break;
            if (t.Replies == 0) continue;
            const uint64_t sent = MonotonicUs();
            std::lock_guard<std::mutex> guard(Lock);
            State.MarkSent(t, sent);
        }
    }
}

}  // namespace emu
