#include "NetLine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace emu {

namespace {
constexpr uint8_t Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr uint8_t OptBinary = 0, OptSga = 3, OptTerminalType = 24, OptComPort = 44;
enum { InData, InIac, InVerb, InSub, InSubIac };

uint64_t MonotonicUs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::string Negotiation(uint8_t verb, uint8_t option) {
    return std::string{static_cast<char>(Iac), static_cast<char>(verb), static_cast<char>(option)};
}

// A COM port answer: IAC SB 44 code value IAC SE, value bytes 255 doubled.
std::string ComPortAnswer(uint8_t code, const std::vector<uint8_t> &value) {
    std::string out{static_cast<char>(Iac), static_cast<char>(Sb), static_cast<char>(OptComPort),
                    static_cast<char>(code)};
    for (const uint8_t b : value) {
        out += static_cast<char>(b);
        if (b == Iac) out += static_cast<char>(Iac);
    }
    out += static_cast<char>(Iac);
    out += static_cast<char>(Se);
    return out;
}

// Sequences a client must skip without losing a data byte.
std::string NoiseSequence(std::size_t n) {
    auto bytes = [](std::initializer_list<int> values) {
        std::string out;
        for (const int v : values) out += static_cast<char>(v);
        return out;
    };
    switch (n % 8) {
        case 0:
            return bytes({Iac, 241});  // NOP
        case 1:
            return bytes({Iac, Do, 24});  // an option the client never offered
        case 2:
            return bytes({Iac, Sb, OptComPort, 107, 0x30, Iac, Se});  // modem state
        case 3:
            return bytes({Iac, Sb, 99, 1, Iac, Iac, 2, Iac, Se});  // another option's sub-negotiation
        case 4:
            return bytes({Iac, Sb, OptComPort, 101}) + std::string(200, 'a') + bytes({Iac, Se});  // overlong
        case 5:
            return bytes({Iac, Sb, OptComPort, 1, Iac, Will, OptSga});  // cut short by a command
        case 6:
            return bytes({Iac, Se, Iac, 249});  // a stray end, a go-ahead
        default:
            return bytes({Iac, Sb, OptComPort, 106, 0x00, Iac, Se});  // line state
    }
}

std::vector<uint8_t> Bytes(uint32_t value, std::size_t width) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * (width - 1 - i))));
    return out;
}
}  // namespace

NetLine::NetLine(const std::string &modelName, const std::string &host, uint16_t port, bool rfc2217)
    : State(modelName), Host(host), Telnet(rfc2217) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list)
        throw std::runtime_error("cannot resolve " + host);
    Listener = socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (Listener >= 0) setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool ok = Listener >= 0 && bind(Listener, list->ai_addr, list->ai_addrlen) == 0 && listen(Listener, 4) == 0;
    freeaddrinfo(list);
    if (!ok) {
        const std::string why = std::strerror(errno);
        if (Listener >= 0) close(Listener);
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + why);
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(Listener, reinterpret_cast<sockaddr *>(&bound), &size);
    Listening = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                  : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    if (pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(Listener);
        throw std::runtime_error("pipe");
    }
    Worker = std::thread([this] { Run(); });
}

NetLine::~NetLine() {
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
    CloseClient();
    close(Listener);
    close(Wake[0]);
    close(Wake[1]);
}

std::string NetLine::Target() const {
    const std::string host = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    return std::string(Telnet ? "rfc2217://" : "socket://") + host + ":" + std::to_string(Listening);
}

uint32_t NetLine::RateLocked() const { return Telnet ? Rate : const_cast<Responder &>(State).CurrentModel().Baud(); }

uint32_t NetLine::LineBaud() const {
    std::lock_guard<std::mutex> guard(Lock);
    return RateLocked();
}

std::string NetLine::Control(const std::string &command) {
    std::lock_guard<std::mutex> guard(Lock);
    if (command == "telnet noise on" || command == "telnet noise off") {
        if (!Telnet) return "ERR telnet noise needs --rfc2217";
        Noise = command == "telnet noise on";
        return "OK " + command;
    }
    if (command == "telnet refuse on" || command == "telnet refuse off") {
        if (!Telnet) return "ERR telnet refuse needs --rfc2217";
        Refuse = command == "telnet refuse on";
        return "OK " + command;
    }
    const std::string answer = State.Control(command, RateLocked());
    Changed.notify_all();
    return answer;
}

void NetLine::SetDefaults(std::vector<std::string> settings) {
    std::lock_guard<std::mutex> guard(Lock);
    State.SetDefaults(std::move(settings));
}

std::vector<TrafficEntry> NetLine::Traffic() const {
    std::lock_guard<std::mutex> guard(Lock);
    return State.Traffic();
}

unsigned NetLine::Purges() const {
    std::lock_guard<std::mutex> guard(Lock);
    return PurgeCount;
}

unsigned NetLine::Connections() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Accepted;
}

void NetLine::Drop() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        DropRequested = true;
    }
    const char wake = 0;
    if (write(Wake[1], &wake, 1) < 0) {
        // Seen at the worker's next wake-up.
    }
}

void NetLine::CloseClient() {
    if (Client >= 0) close(Client);
    Client = -1;
}

void NetLine::Accept() {
    const int fd = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // The line is exclusive: the newest client takes it over.
    CloseClient();
    Client = fd;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard<std::mutex> guard(Lock);
        ++Accepted;
        TelnetState = InData;
        Sub.clear();
    }
    // An option the client never offered, which it has to refuse.
    if (Telnet) Send(Negotiation(Do, OptTerminalType));
}

bool NetLine::Send(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && Client >= 0) {
        const ssize_t n = send(Client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            CloseClient();
            return false;
        }
        struct pollfd fds[2] = {{Client, POLLOUT, 0}, {Wake[0], POLLIN, 0}};
        poll(fds, 2, 100);
        std::lock_guard<std::mutex> guard(Lock);
        if (Stopping) return false;
    }
    return Client >= 0;
}

void NetLine::Option(uint8_t code, const std::vector<uint8_t> &value, std::string &reply) {
    auto number = [&] {
        uint32_t v = 0;
        for (const uint8_t b : value) v = (v << 8) | b;
        return v;
    };
    // A fixed port answers every setting with what it has.
    const bool change = !Refuse;
    switch (code) {
        case 1:  // baud rate; 0 asks for the current one
            if (change && value.size() == 4 && number() != 0) Rate = number();
            reply += ComPortAnswer(101, Bytes(Rate, 4));
            break;
        case 2:
            if (change && value.size() == 1 && value[0] >= 5 && value[0] <= 8) DataSize = value[0];
            reply += ComPortAnswer(102, {DataSize});
            break;
        case 3:
            if (change && value.size() == 1 && value[0] >= 1 && value[0] <= 5) Parity = value[0];
            reply += ComPortAnswer(103, {Parity});
            break;
        case 4:
            if (change && value.size() == 1 && value[0] >= 1 && value[0] <= 3) StopSize = value[0];
            reply += ComPortAnswer(104, {StopSize});
            break;
        case 5:
            // Like a server on a line without modem control: no answer.
            break;
        case 12:
            ++PurgeCount;
            reply += ComPortAnswer(112, value);
            break;
        default:
            if (code < 100) reply += ComPortAnswer(static_cast<uint8_t>(code + 100), value);
            break;
    }
}

void NetLine::Decode(const char *bytes, std::size_t length, std::string &data, std::string &reply) {
    for (std::size_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        switch (TelnetState) {
            case InData:
                if (b == Iac)
                    TelnetState = InIac;
                else
                    data += static_cast<char>(b);
                break;
            case InIac:
                if (b == Iac) {
                    data += static_cast<char>(b);
                    TelnetState = InData;
                } else if (b >= Will && b <= Dont) {
                    Verb = b;
                    TelnetState = InVerb;
                } else if (b == Sb) {
                    Sub.clear();
                    TelnetState = InSub;
                } else {
                    TelnetState = InData;
                }
                break;
            case InVerb: {
                TelnetState = InData;
                const bool known = b == OptBinary || b == OptSga || (b == OptComPort && Verb == Will);
                if (Verb == Will) reply += Negotiation(known ? Do : Dont, b);
                if (Verb == Do) reply += Negotiation(known ? Will : Wont, b);
                if (Verb == Will && b == OptComPort) {
                    // A modem-state notification nobody asked for, as servers send.
                    reply += ComPortAnswer(107, {0x30});
                }
                break;
            }
            case InSub:
                if (b == Iac)
                    TelnetState = InSubIac;
                else if (Sub.size() < 64)
                    Sub.push_back(b);
                break;
            case InSubIac:
                if (b == Iac) {
                    if (Sub.size() < 64) Sub.push_back(b);
                    TelnetState = InSub;
                } else {
                    TelnetState = InData;
                    if (b == Se && Sub.size() >= 2 && Sub[0] == OptComPort)
                        Option(Sub[1], std::vector<uint8_t>(Sub.begin() + 2, Sub.end()), reply);
                }
                break;
        }
    }
}

bool NetLine::PauseUntil(std::chrono::steady_clock::time_point t) {
    std::unique_lock<std::mutex> guard(Lock);
    return !Changed.wait_until(guard, t, [this] { return Stopping || DropRequested; });
}

bool NetLine::Perform(const Transmission &t) {
    if (t.Vanish) {
        // The server loses its line: the client's connection ends.
        CloseClient();
        return false;
    }
    return PaceBursts(
        t, [this](std::chrono::steady_clock::time_point next) { return PauseUntil(next); },
        [this](char c) {
            std::string out;
            {
                std::lock_guard<std::mutex> guard(Lock);
                if (Telnet && Noise) out = NoiseSequence(NoiseNext++);
            }
            out += c;
            if (Telnet && static_cast<uint8_t>(c) == Iac) out += c;
            return Send(out);
        });
}

void NetLine::Run() {
    std::vector<Transmission> work;
    char buffer[4096];
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Stopping) return;
            if (DropRequested) {
                DropRequested = false;
                CloseClient();
            }
        }
        struct pollfd fds[3] = {{Wake[0], POLLIN, 0}, {Listener, POLLIN, 0}, {Client, POLLIN, 0}};
        if (poll(fds, Client >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) {
            char drain[16];
            while (read(Wake[0], drain, sizeof drain) > 0) {
            }
            continue;
        }
        if (fds[1].revents) Accept();
        if (Client < 0 || !(fds[2].revents)) continue;
        const ssize_t n = recv(Client, buffer, sizeof buffer, 0);
        const uint64_t received = MonotonicUs();
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            CloseClient();
            continue;
        }
        std::string data, reply;
        work.clear();
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Telnet)
                Decode(buffer, static_cast<std::size_t>(n), data, reply);
            else
                data.assign(buffer, static_cast<std::size_t>(n));
            if (!data.empty()) State.Receive(data, RateLocked(), work, received);
        }
        Changed.notify_all();
        if (!reply.empty()) Send(reply);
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
