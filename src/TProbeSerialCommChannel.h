// The channel that carries real traffic over a serial port.
#pragma once
#include <memory>

#include "TORBSerial.h"
#include "TProbeBaseCommChannel.h"

class TProbeSerialCommChannel : public TProbeBaseCommChannel {
public:
    // Opens the port; raises PSFlags 3 when it cannot (also for a port name
    // that would not fit PortName).
    TProbeSerialCommChannel(const char *upperCaseConnectionText, int familyCode);
    ~TProbeSerialCommChannel() override;

    StatusCode Close() override;
    StatusCode Receive(std::string &reply, int32_t timeoutMs) override;
    // A port failure is contained: the result is false and the next Receive
    // sees the dead line.
    bool Send(const std::string &message) override;
    void SetLineSettings(int32_t code) override;

    // The port name a connection text selects, or false when it would not
    // fit PortName.
    static bool BuildPortName(const char *upperCaseConnectionText, char (&portName)[32]);
    struct Line {
        uint32_t Baud;
        uint8_t DataBits;
        uint8_t Parity;
    };
    static Line LineForFamily(int familyCode);
    static Line LineForSettingsCode(int32_t code);

    char PortName[32] = {};
    std::unique_ptr<TORBSerial> Port;
};
