// The Telnet byte stream of a network line (RFC 854/855) and the COM port
// control option on top of it (RFC 2217), client side. Plain code without
// OS calls: it turns received bytes into data and protocol events and builds
// the bytes to send.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "../SerialDevice.h"

namespace Platform {
namespace Net {

namespace Telnet {
constexpr uint8_t Se = 240, Nop = 241, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254, Iac = 255;
constexpr uint8_t Binary = 0, SuppressGoAhead = 3, ComPort = 44;
}  // namespace Telnet

// COM port option commands as the client sends them; the server answers
// each with the same code plus ServerOffset.
namespace Cpc {
constexpr uint8_t SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5,
                  PurgeData = 12, ServerOffset = 100;
constexpr uint8_t PurgeBoth = 3;
constexpr uint8_t ControlNoFlow = 1;
}  // namespace Cpc

// Splits a received stream into data and commands. Any byte sequence is
// accepted: a sub-negotiation longer than MaxSub is dropped whole, a command
// cut by the end of one Feed continues in the next.
class TelnetDecoder {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void Negotiation(uint8_t verb, uint8_t option) = 0;
        // option, then the payload with doubled IAC undone.
        virtual void Subnegotiation(uint8_t option, const uint8_t *payload, std::size_t length) = 0;
    };

    static constexpr std::size_t MaxSub = 64;

    void Feed(const char *bytes, std::size_t length, std::string &data, Sink &sink);
    void Reset();

private:
    enum class State : uint8_t { Data, Iac, Verb, Sub, SubIac };
    void Command(uint8_t byte, Sink &sink);
    State At = State::Data;
    uint8_t Verb = 0;
    uint8_t Sub[MaxSub] = {};
    std::size_t SubLength = 0;
    bool SubOverflow = false;
};

// data with every byte 255 doubled, appended to out.
void AppendEscaped(std::string &out, const char *data, std::size_t length);
void AppendNegotiation(std::string &out, uint8_t verb, uint8_t option);
// IAC SB option payload IAC SE, payload bytes 255 doubled.
void AppendSubnegotiation(std::string &out, uint8_t option, const uint8_t *payload, std::size_t length);

// The client's side of one RFC 2217 session: which options are on, what
// the server answered to the line settings, and what to send back.
class Rfc2217Client final : private TelnetDecoder::Sink {
public:
    enum class Answer : uint8_t { Pending, Accepted, Refused };

    // The opening offers: binary both ways, no go-ahead, COM port control.
    std::string Start();
    // Decodes received bytes: data is appended to data, answers that the
    // server's requests need are appended to reply.
    void Receive(const char *bytes, std::size_t length, std::string &data, std::string &reply);

    // The four settings as commands; their answers are awaited from now on.
    // False (nothing built) for settings the option cannot express.
    bool RequestLine(const LineSettings &line, std::string &out);
    // Flow control off. Servers on lines without modem control do not
    // answer it, so nothing waits for its answer.
    void RequestNoFlowControl(std::string &out) const;
    std::string RequestPurge() const;

    // Pending until the server accepted or refused COM port control.
    Answer ComPortAnswer() const { return ComPortState; }
    // Pending until all four settings were answered (or COM port control
    // refused); Refused when any answer differs from what was asked.
    Answer LineAnswer() const;

    bool BinaryIn() const { return RemoteBinary; }
    bool BinaryOut() const { return LocalBinary; }

private:
    void Negotiation(uint8_t verb, uint8_t option) override;
    void Subnegotiation(uint8_t option, const uint8_t *payload, std::size_t length) override;

    TelnetDecoder Decoder;
    std::string *Reply = nullptr;
    bool LocalBinary = false, RemoteBinary = false, LocalSga = false, RemoteSga = false;
    Answer ComPortState = Answer::Pending;
    // Asked and answered values of baud, data size, parity, stop size.
    uint32_t Asked[4] = {};
    uint32_t Answered[4] = {};
    bool Awaiting[4] = {};
    bool Mismatch = false;
};

}  // namespace Net
}  // namespace Platform
