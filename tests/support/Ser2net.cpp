#ifndef _WIN32
#include "Ser2net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

}  // namespace

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

Ser2netProcess::Ser2netProcess() {
    const char *named = std::getenv("ZELPROBE_SER2NET");
    Program = named && *named ? named : "/usr/sbin/ser2net";
    char folder[] = "/tmp/zel-ser2net-XXXXXX";
    if (mkdtemp(folder)) Folder = folder;
}

Ser2netProcess::~Ser2netProcess() {
    if (Pid > 0) {
        kill(Pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(Pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(Pid, SIGKILL);
                waitpid(Pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!Folder.empty()) {
        for (const char *name : {"/ser2net.yaml", "/ser2net.log", "/ser2net.pid", "/line"}) unlink((Folder + name).c_str());
        rmdir(Folder.c_str());
    }
}

bool Ser2netProcess::Installed() const { return !Folder.empty() && access(Program.c_str(), X_OK) == 0; }

std::string Ser2netProcess::Log() const {
    std::ifstream in(Folder + "/ser2net.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Ser2netProcess::Start() {
    // The free port may be taken by another test process before ser2net
    // binds it; a server that exits at once is tried again on another.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (StartOnce()) return true;
    return false;
}

bool Ser2netProcess::StartOnce() {
    Port = FreeLoopbackPort();
    if (Port == 0) return false;
    const std::string config = Folder + "/ser2net.yaml";
    {
        std::ofstream out(config);
        // The line's own settings come from the client; 9600n81 is only
        // where the terminal starts. local: a terminal has no modem lines.
        out << "connection: &probe\n"
            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << Port << "\n"
            << "  connector: serialdev," << DevicePath() << ",9600n81,local\n"
            << "  options:\n"
            << "    kickolduser: true\n";
        if (!out) return false;
    }
    const std::string log = Folder + "/ser2net.log";
    const std::string pid = Folder + "/ser2net.pid";
    Pid = fork();
    if (Pid < 0) return false;
    if (Pid == 0) {
        // Only async-signal-safe calls between fork and exec: the test
        // process has threads.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        // -n: stay in the foreground; -u: no UUCP lock files in /var/lock.
        execl(Program.c_str(), Program.c_str(), "-n", "-u", "-P", pid.c_str(), "-c", config.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(Pid, nullptr, WNOHANG) == Pid) {
            Pid = -1;
            return false;
        }
        if (Accepts(Port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    Pid = -1;
    return false;
}
#endif
