// The probe's end of a pseudo-terminal pair for tests of the serial layer:
// the library opens the other end as a COM port, mapped by ZELPROBE_COMn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class TPtyPeer {
public:
    // Opens a new pair and points COM<comNumber> at its terminal side.
    explicit TPtyPeer(unsigned comNumber);
    ~TPtyPeer();
    TPtyPeer(const TPtyPeer &) = delete;
    TPtyPeer &operator=(const TPtyPeer &) = delete;

    bool IsOpen() const { return Master >= 0; }
    const std::string &TerminalPath() const { return Terminal; }
    // "\\.\COMn", as the serial channel names the port.
    const std::string &PortName() const { return Port; }

    // Closes the probe's end: the line is gone for the library.
    void Hangup();
    void Send(const std::string &bytes);
    // Exactly count bytes, or fewer when boundMs passed first.
    std::string Receive(std::size_t count, uint32_t boundMs = 5000);
    // The line rate the library applied, as the terminal reports it.
    uint32_t Baud() const;

private:
    int Master = -1;
    std::string Terminal;
    std::string Port;
};
