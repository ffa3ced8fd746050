// Debian's ser2net serving one terminal as an RFC 2217 server on a free
// loopback port, started and stopped by a test. Native only.
#pragma once
#include <string>

// A loopback TCP port that was free a moment ago, with nobody listening; 0
// when none could be had.
int FreeLoopbackPort();

class Ser2netProcess {
public:
    // Prepares a private folder; the terminal is to be linked at DevicePath().
    Ser2netProcess();
    // Stops the server and removes the folder.
    ~Ser2netProcess();
    Ser2netProcess(const Ser2netProcess &) = delete;
    Ser2netProcess &operator=(const Ser2netProcess &) = delete;

    // Whether the program is there (ZELPROBE_SER2NET names another one).
    bool Installed() const;
    std::string DevicePath() const { return Folder + "/line"; }
    // Writes the configuration and starts the server; true once it accepts
    // connections (10 s at most).
    bool Start();
    std::string Target() const { return "rfc2217://127.0.0.1:" + std::to_string(Port); }
    std::string Log() const;

private:
    bool StartOnce();
    std::string Program;
    std::string Folder;
    int Port = 0;
    int Pid = -1;
};
