// The emulator of a benchmark in a child process of its own, so that the
// measuring process's CPU time, resident size and threads are the library's
// and the host's. One request line, one answer line each way.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

class EmuChild {
public:
    // serve runs in the child on the request and answer descriptors, after
    // setup when one is given; "quit" must end it.
    explicit EmuChild(void (*serve)(int in, int out), const std::function<void()> &setup = {}) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe");
        Child = fork();
        if (Child < 0) throw std::runtime_error("fork");
        if (Child == 0) {
            close(down[1]);
            close(up[0]);
            if (setup) setup();
            serve(down[0], up[1]);
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        To = fdopen(down[1], "w");
        From = fdopen(up[0], "r");
    }
    ~EmuChild() {
        Ask("quit");
        fclose(To);
        fclose(From);
        waitpid(Child, nullptr, 0);
    }
    EmuChild(const EmuChild &) = delete;
    EmuChild &operator=(const EmuChild &) = delete;

    std::string Ask(const std::string &request) {
        std::fprintf(To, "%s\n", request.c_str());
        std::fflush(To);
        std::string answer;
        char buffer[8192];
        while (std::fgets(buffer, sizeof buffer, From)) {
            answer += buffer;
            if (answer.back() == '\n') break;
        }
        if (!answer.empty()) answer.pop_back();
        return answer;
    }

private:
    pid_t Child = -1;
    FILE *To = nullptr;
    FILE *From = nullptr;
};
