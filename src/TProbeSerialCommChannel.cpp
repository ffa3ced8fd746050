#include "TProbeSerialCommChannel.h"

#include <cstring>

#include "TErrorDetail.h"
#include "TTrace.h"
#include "platform/Thread.h"

namespace {
constexpr uint8_t OneStopBit = 0;
constexpr uint8_t ParityNone = 0;
constexpr uint8_t ParityOdd = 1;
constexpr uint32_t DefaultReadTimeoutMs = 2000;
constexpr uint32_t SettleMs = 100;
constexpr uint32_t ReceiveBufferSize = 1024;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

TProbeSerialCommChannel::Line FrameFor(uint32_t baud) {
    // 115200 baud lines use 8 data bits without parity; slower ones 7 odd.
    if (baud == 115200) return {baud, 8, ParityNone};
    return {baud, 7, ParityOdd};
}
}  // namespace

TProbeSerialCommChannel::Line TProbeSerialCommChannel::LineForFamily(int familyCode) {
    struct Row {
        int FamilyCode;
        uint32_t Baud;
        uint8_t DataBits;
        char Parity;
        int StopBits;
    };
    // One stop bit in every row: the port opens with OneStopBit.
    static const Row Rows[] = {
#define ZEL_LINE_SETTING(family, baud, data, parity, stop) {family, baud, data, parity, stop},
#include "../data/line-settings.inc"
#undef ZEL_LINE_SETTING
    };
    const Row *row = &Rows[0];
    for (const Row &r : Rows)
        if (r.FamilyCode == familyCode) row = &r;
    return {row->Baud, row->DataBits, row->Parity == 'O' ? ParityOdd : ParityNone};
}

TProbeSerialCommChannel::Line TProbeSerialCommChannel::LineForSettingsCode(int32_t code) {
    if (code == 9) return FrameFor(115200);
    if (code == 6) return FrameFor(19200);
    return FrameFor(9600);
}

bool TProbeSerialCommChannel::BuildPortName(const char *text, char (&portName)[32]) {
    std::string name = "COM1";
    const std::size_t length = std::strlen(text);
    if (std::strncmp(text, "ASRL", 4) == 0) {
        name = "COM";
        if (length > 4) name += text[4];
        if (length > 5 && text[5] != ':') name += text[5];
        // A port number of more than two digits is taken whole.
        if (length > 5 && IsDigit(text[4]) && IsDigit(text[5]))
            for (std::size_t p = 6; p < length && IsDigit(text[p]); ++p) name += text[p];
    } else if (std::strncmp(text, "COM", 3) == 0) {
        name = std::string("\\\\.\\") + text;
    } else if (std::strncmp(text, "\\\\.\\COM", 7) == 0) {
        // Already the device form of a COM name.
        name = text;
    }
    if (name.size() >= sizeof portName) return false;
    std::memcpy(portName, name.c_str(), name.size() + 1);
    return true;
}

TProbeSerialCommChannel::TProbeSerialCommChannel(const char *upperCaseConnectionText, int familyCode) {
    if (!BuildPortName(upperCaseConnectionText, PortName)) {
        TErrorDetail::Note(std::string("\"") + upperCaseConnectionText + "\" names no COM port number");
        throw PSFlags{Status::CannotOpenPort};
    }
    const Line line = LineForFamily(familyCode);
    Port = std::make_unique<TORBSerial>();
    try {
        Port->Open(PortName, line.Baud, line.DataBits, line.Parity, OneStopBit, HandshakeNone, DefaultReadTimeoutMs);
    } catch (const PSFlags &) {
        Port.reset();
        throw;
    }
    TTrace::Note(PortName, "open");
    Platform::SleepMs(SettleMs);
}

TProbeSerialCommChannel::~TProbeSerialCommChannel() {
    Close();
    Port.reset();
}

StatusCode TProbeSerialCommChannel::Close() {
    if (!Port) return Status::Ok;
    try {
        Port->Close();
    } catch (const PSFlags &failure) {
        return failure.Code;
    }
    return Status::Ok;
}

StatusCode TProbeSerialCommChannel::Receive(std::string &reply, int32_t timeoutMs) {
    char buffer[ReceiveBufferSize];
    try {
        Port->Read(buffer, sizeof buffer, static_cast<uint32_t>(timeoutMs));
    } catch (const PSFlags &failure) {
        TTrace::Failure(PortName, failure.Code);
        return failure.Code;
    }
    reply = buffer;
    LastResponse = reply;
    TTrace::Received(PortName, reply);
    return Status::Ok;
}

bool TProbeSerialCommChannel::Send(const std::string &message) {
    TTrace::Sent(PortName, message);
    try {
        if (message == "Null")
            Port->WriteNullCommand();
        else
            Port->Write(message.c_str());
    } catch (const PSFlags &failure) {
        TTrace::Failure(PortName, failure.Code);
        return false;
    }
    return true;
}

void TProbeSerialCommChannel::SetLineSettings(int32_t code) {
    const Line line = LineForSettingsCode(code);
    TTrace::Note(PortName, "line " + std::to_string(line.Baud));
    Port->Configure(line.Baud, line.DataBits, line.Parity, OneStopBit);
}
