// An emulated probe behind a TCP listener, as a serial device server would
// present it: raw bytes, or Telnet with COM port control (RFC 2217) where
// the client sets the rate the probe is paced at. One client at a time; a
// new connection replaces the old one.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Responder.h"

namespace emu {

class NetLine {
public:
    // Listens on host:port (port 0: a free one the system picks). Throws
    // std::runtime_error when it cannot listen, std::invalid_argument for an
    // unknown model.
    NetLine(const std::string &modelName, const std::string &host, uint16_t port, bool rfc2217);
    ~NetLine();
    NetLine(const NetLine &) = delete;
    NetLine &operator=(const NetLine &) = delete;

    uint16_t Port() const { return Listening; }
    // "rfc2217://127.0.0.1:PORT" or "socket://[::1]:PORT".
    std::string Target() const;

    // The control language of the model, plus "telnet noise on|off" (RFC
    // 2217 only): every data byte sent is preceded by a Telnet sequence
    // that carries no data (options nobody offered, notifications, unknown
    // and overlong sub-negotiations), as a careless server might send; and
    // "telnet refuse on|off": line settings are answered with the port's
    // current ones, unchanged, as by a server whose port is fixed.
    std::string Control(const std::string &command);
    void SetDefaults(std::vector<std::string> settings);
    std::vector<TrafficEntry> Traffic() const;
    // The rate the client set (RFC 2217), else the model's own.
    uint32_t LineBaud() const;
    // PURGE-DATA requests received so far.
    unsigned Purges() const;
    // Connections accepted so far.
    unsigned Connections() const;
    // Closes the client's connection, as a server that lost its line does.
    void Drop();

private:
    void Run();
    void Accept();
    void CloseClient();
    bool Perform(const Transmission &t);
    bool PauseUntil(std::chrono::steady_clock::time_point t);
    bool Send(const std::string &bytes);
    void Decode(const char *bytes, std::size_t length, std::string &data, std::string &reply);
    void Option(uint8_t code, const std::vector<uint8_t> &value, std::string &reply);
    uint32_t RateLocked() const;

    mutable std::mutex Lock;
    std::condition_variable Changed;
    Responder State;
    std::string Host;
    bool Telnet;
    int Listener = -1;
    int Client = -1;
    int Wake[2] = {-1, -1};
    uint16_t Listening = 0;
    unsigned Accepted = 0;
    bool Stopping = false;
    bool DropRequested = false;
    bool Noise = false;
    bool Refuse = false;
    unsigned PurgeCount = 0;
    std::size_t NoiseNext = 0;
    // Telnet decoding state of the current connection.
    int TelnetState = 0;
    uint8_t Verb = 0;
    std::vector<uint8_t> Sub;
    uint32_t Rate = 9600;
    uint8_t DataSize = 8, Parity = 1, StopSize = 1;
    std::thread Worker;
};

}  // namespace emu
