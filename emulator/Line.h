// An emulated probe on a pseudo-terminal: the library opens the slave side
// as its serial port, a thread of this object answers on the master side.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Responder.h"

namespace emu {

class Line {
public:
    // Opens the terminal and starts answering as the named model; linkPath,
    // when given, becomes a symbolic link to the slave side (an existing
    // link there is replaced). Throws std::runtime_error when the terminal
    // or link cannot be made, std::invalid_argument for an unknown model.
    explicit Line(const std::string &modelName = "echo", const std::string &linkPath = {});
    ~Line();
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    // The slave side's path; a new one after the device vanished.
    std::string SlavePath() const;
    // Times the device vanished and came back on a fresh terminal.
    unsigned Generation() const;

    // The control language, as in-band but without the control byte and
    // terminator: "fault noreply 1" answers "OK fault noreply 1".
    std::string Control(const std::string &command);
    // Settings applied to every model the line gets (see Responder).
    void SetDefaults(std::vector<std::string> settings);

    std::vector<TrafficEntry> Traffic() const;
    // Waits until at least count entries are logged or bound passed.
    bool WaitForTraffic(std::size_t count, std::chrono::milliseconds bound) const;
    uint32_t LastBaud() const;
    // The rate the library applied to the terminal, read now.
    uint32_t LineBaud() const;

    // Called on the line's thread with the new slave path after a vanish.
    void OnReopen(std::function<void(const std::string &)> handler);

private:
    void OpenTerminal();
    void CloseTerminal();
    void Run();
    bool Perform(const Transmission &t);
    bool PauseFor(std::chrono::steady_clock::duration d);
    bool PauseUntil(std::chrono::steady_clock::time_point t);
    bool WriteByte(char c);
    // Waits until deadline; true as soon as the host has sent something.
    bool InputBefore(std::chrono::steady_clock::time_point deadline) const;

    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    Responder State;
    std::string LinkPath;
    std::string Slave;
    int Master = -1;
    int Holder = -1;
    int Wake[2] = {-1, -1};
    unsigned Reopened = 0;
    bool Stopping = false;
    std::function<void(const std::string &)> ReopenHandler;
    std::thread Worker;
};

}  // namespace emu
