#include "Telnet.h"

namespace Platform {
namespace Net {

using namespace Telnet;

void TelnetDecoder::Reset() {
    At = State::Data;
    SubLength = 0;
    SubOverflow = false;
}

void TelnetDecoder::Command(uint8_t byte, Sink &sink) {
    switch (byte) {
        case Will:
        case Wont:
        case Do:
        case Dont:
            Verb = byte;
            At = State::Verb;
            return;
        case Sb:
            SubLength = 0;
            SubOverflow = false;
            At = State::Sub;
            return;
        default:
            // NOP, go-ahead, break, a stray SE and the rest carry no data here.
            (void)sink;
            At = State::Data;
            return;
    }
}

void TelnetDecoder::Feed(const char *bytes, std::size_t length, std::string &data, Sink &sink) {
    for (std::size_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        switch (At) {
            case State::Data:
                if (b == Iac)
                    At = State::Iac;
                else
                    data += static_cast<char>(b);
                break;
            case State::Iac:
                if (b == Iac) {
                    data += static_cast<char>(b);
                    At = State::Data;
                } else {
                    Command(b, sink);
                }
                break;
            case State::Verb:
                At = State::Data;
                sink.Negotiation(Verb, b);
                break;
            case State::Sub:
                if (b == Iac) {
                    At = State::SubIac;
                } else if (SubLength < MaxSub) {
                    Sub[SubLength++] = b;
                } else {
                    SubOverflow = true;
                }
                break;
            case State::SubIac:
                if (b == Iac) {
                    if (SubLength < MaxSub)
                        Sub[SubLength++] = b;
                    else
                        SubOverflow = true;
                    At = State::Sub;
                } else if (b == Se) {
                    At = State::Data;
                    if (!SubOverflow && SubLength > 0) sink.Subnegotiation(Sub[0], Sub + 1, SubLength - 1);
                } else {
                    // An unterminated sub-negotiation: dropped, and the byte
                    // read as the command it is.
                    Command(b, sink);
                }
                break;
        }
    }
}

void AppendEscaped(std::string &out, const char *data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        out += data[i];
        if (static_cast<uint8_t>(data[i]) == Iac) out += static_cast<char>(Iac);
    }
}

void AppendNegotiation(std::string &out, uint8_t verb, uint8_t option) {
    out += static_cast<char>(Iac);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
}

void AppendSubnegotiation(std::string &out, uint8_t option, const uint8_t *payload, std::size_t length) {
    out += static_cast<char>(Iac);
    out += static_cast<char>(Sb);
    out += static_cast<char>(option);
    AppendEscaped(out, reinterpret_cast<const char *>(payload), length);
    out += static_cast<char>(Iac);
    out += static_cast<char>(Se);
}

namespace {
void ComPortCommand(std::string &out, uint8_t code, uint32_t value, std::size_t width) {
    uint8_t payload[5] = {code};
    for (std::size_t i = 0; i < width; ++i)
        payload[1 + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    AppendSubnegotiation(out, ComPort, payload, 1 + width);
}
}  // namespace

std::string Rfc2217Client::Start() {
    std::string out;
    AppendNegotiation(out, Will, Binary);
    AppendNegotiation(out, Do, Binary);
    AppendNegotiation(out, Will, SuppressGoAhead);
    AppendNegotiation(out, Do, SuppressGoAhead);
    AppendNegotiation(out, Will, ComPort);
    return out;
}

void Rfc2217Client::Receive(const char *bytes, std::size_t length, std::string &data, std::string &reply) {
    Reply = &reply;
    Decoder.Feed(bytes, length, data, *this);
    Reply = nullptr;
}

void Rfc2217Client::Negotiation(uint8_t verb, uint8_t option) {
    // Every offer was made in Start, so a DO or WILL for a known option is
    // either the answer to it or a repeat: neither needs a reply. A DONT or
    // WONT switches the option off; only an unknown option is refused.
    const bool local = verb == Do || verb == Dont;
    const bool on = verb == Do || verb == Will;
    bool *flag = nullptr;
    if (option == Binary) flag = local ? &LocalBinary : &RemoteBinary;
    if (option == SuppressGoAhead) flag = local ? &LocalSga : &RemoteSga;
    if (option == ComPort && local) {
        ComPortState = on ? Answer::Accepted : Answer::Refused;
        return;
    }
    if (!flag) {
        // Refuse what was not offered; a refusal already holds.
        if (on) AppendNegotiation(*Reply, local ? Wont : Dont, option);
        return;
    }
    *flag = on;
}

void Rfc2217Client::Subnegotiation(uint8_t option, const uint8_t *payload, std::size_t length) {
    if (option != ComPort || length == 0) return;
    const uint8_t code = payload[0];
    if (code < Cpc::ServerOffset + Cpc::SetBaudRate || code > Cpc::ServerOffset + Cpc::SetStopSize)
        return;  // notifications, purge and control answers: nothing waits for them
    const std::size_t index = code - Cpc::ServerOffset - Cpc::SetBaudRate;
    const std::size_t width = index == 0 ? 4 : 1;
    if (length != 1 + width || !Awaiting[index]) return;
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | payload[1 + i];
    Answered[index] = value;
    Awaiting[index] = false;
    if (value != Asked[index]) Mismatch = true;
}

bool Rfc2217Client::RequestLine(const LineSettings &line, std::string &out) {
    if (line.Baud == 0 || line.DataBits < 5 || line.DataBits > 8 || line.Parity > 4 || line.StopBits > 2)
        return false;
    // The option counts parity from 1 (none) and names one and a half stop
    // bits 3.
    static const uint8_t stop[3] = {1, 3, 2};
    const uint32_t values[4] = {line.Baud, line.DataBits, static_cast<uint32_t>(line.Parity + 1u),
                                stop[line.StopBits]};
    Mismatch = false;
    for (std::size_t i = 0; i < 4; ++i) {
        Asked[i] = values[i];
        Answered[i] = 0;
        Awaiting[i] = true;
        ComPortCommand(out, static_cast<uint8_t>(Cpc::SetBaudRate + i), values[i], i == 0 ? 4 : 1);
    }
    return true;
}

void Rfc2217Client::RequestNoFlowControl(std::string &out) const {
    ComPortCommand(out, Cpc::SetControl, Cpc::ControlNoFlow, 1);
}

std::string Rfc2217Client::RequestPurge() const {
    std::string out;
    ComPortCommand(out, Cpc::PurgeData, Cpc::PurgeBoth, 1);
    return out;
}

Rfc2217Client::Answer Rfc2217Client::LineAnswer() const {
    if (ComPortState == Answer::Refused) return Answer::Refused;
    for (const bool waiting : Awaiting)
        if (waiting) return Answer::Pending;
    return Mismatch ? Answer::Refused : Answer::Accepted;
}

}  // namespace Net
}  // namespace Platform
