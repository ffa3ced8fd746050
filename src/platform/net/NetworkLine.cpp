#include "NetworkLine.h"

#include <set>

#include "../Lock.h"
#include "../Thread.h"
#include "NetTarget.h"
#include "Socket.h"
#include "Telnet.h"

namespace Platform {
namespace Net {

namespace {

// Targets open in this process: a second open of one is refused, as a
// device's exclusive open refuses it.
class Claims {
public:
    Claims() { LockInit(Storage); }
    bool Take(const std::string &key) {
        LockEnter(Storage);
        const bool taken = Held.insert(key).second;
        LockLeave(Storage);
        return taken;
    }
    void Give(const std::string &key) {
        LockEnter(Storage);
        Held.erase(key);
        LockLeave(Storage);
    }

private:
    alignas(16) unsigned char Storage[LockStorageSize];
    std::set<std::string> Held;
};

Claims &OpenTargets() {
    // Never destroyed: a probe may close its line while the library unloads.
    static Claims *claims = new Claims;
    return *claims;
}

class NetworkLine final : public SerialDevice {
public:
    NetworkLine(const Target &target, std::string claim) : Where(target), Claim(std::move(claim)) {
        Data.reserve(4 * ReadAheadSize);
    }
    ~NetworkLine() override { Close(); }

    bool Connect() {
        const uint32_t start = TickMs();
        Line.reset();
        Session = Rfc2217Client();
        Next = 0;
        Data.clear();
        Line = ConnectTcp(Where.Host, Where.Port, OpenBoundMs);
        Why = "no connection within " + std::to_string(OpenBoundMs) + " ms (refused, unreachable or silent)";
        if (!Line) return false;
        Why = "the server takes no part in COM port control (RFC 2217)";
        Dropped = false;
        if (Where.Kind == LineKind::Raw) return true;
        // A server that does not take part in the negotiation is no COM
        // port server: the open fails rather than waiting on every read.
        const std::string offers = Session.Start();
        if (!Line->Send(offers.data(), offers.size())) return Fail();
        const uint32_t used = TickMs() - start;
        const uint32_t left = used < OpenBoundMs ? OpenBoundMs - used : 0;
        if (!WaitFor(left, [this] { return Session.ComPortAnswer() != Rfc2217Client::Answer::Pending; }))
            return Fail();
        return true;
    }

    // Why the last Connect failed.
    std::string Why;

    bool SetState(const LineSettings &line, Handshake) override { return SetLine(line); }

    bool SetLine(const LineSettings &line) override {
        Settings = line;
        HaveSettings = true;
        // On a raw line the settings are the server's business.
        if (Where.Kind == LineKind::Raw) return true;
        return Apply();
    }

    void SetNonBlockingReads() override {}

    bool Close() override {
        if (Closed) return false;
        Closed = true;
        Line.reset();
        Next = 0;
        Data.clear();
        OpenTargets().Give(Claim);
        return true;
    }

    bool Purge() override {
        if (Closed) return false;
        Next = 0;
        Data.clear();
        if (Dropped) return true;
        // What has reached this side is discarded here (its commands still
        // count), what is still at the server there.
        Pump();
        Next = 0;
        Data.clear();
        if (Where.Kind == LineKind::Rfc2217 && !Dropped) {
            const std::string purge = Session.RequestPurge();
            if (!Line->Send(purge.data(), purge.size())) Drop();
        }
        return true;
    }

    bool BytesWaiting(uint32_t &count) override {
        if (Closed) return false;
        if (!Dropped) Pump();
        count = Buffered();
        return true;
    }

    bool Write(const char *data, std::size_t length) override {
        if (Closed) return false;
        std::string out;
        if (Where.Kind == LineKind::Rfc2217)
            AppendEscaped(out, data, length);
        else
            out.assign(data, length);
        // A dropped connection is made once more for the write that finds
        // it gone; when that fails the write fails.
        bool reconnected = false;
        for (;;) {
            if (!Line) {
                if (reconnected || !Reconnect()) return false;
                reconnected = true;
                continue;
            }
            if (Line->Send(out.data(), out.size())) return true;
            Drop();
        }
    }

    bool ReadByte(char &byte, bool &got) override {
        got = false;
        if (Closed) return false;
        if (Buffered() == 0 && !Dropped) Pump();
        if (Buffered() == 0) return true;
        byte = Data[Next++];
        got = true;
        return true;
    }

    uint32_t Buffered() const override { return static_cast<uint32_t>(Data.size() - Next); }

    bool WaitReadable(uint32_t timeoutMs, bool &ready) override {
        ready = false;
        if (Closed) return false;
        if (Buffered() != 0) {
            ready = true;
            return true;
        }
        if (Dropped) {
            // Silent like an unplugged line until the next write reconnects.
            SleepMs(timeoutMs < 20 ? timeoutMs : 20);
            return true;
        }
        const int r = Line->WaitReadable(timeoutMs);
        if (r < 0) {
            Drop();
            return true;
        }
        if (r > 0) {
            Pump();
            ready = Buffered() != 0;
        }
        return true;
    }

private:
    bool Fail() {
        Line.reset();
        return false;
    }

    void Drop() {
        Line.reset();
        Dropped = true;
    }

    bool Reconnect() {
        if (!Connect()) {
            Drop();
            return false;
        }
        if (HaveSettings && Where.Kind == LineKind::Rfc2217) Apply();
        return true;
    }

    // Reads whatever is queued now; commands are answered, data kept.
    void Pump() {
        if (Next != 0 && (Next == Data.size() || Next >= MaxHeld)) {
            Data.erase(0, Next);
            Next = 0;
        }
        char buffer[ReadAheadSize];
        // Bounded, so a server that sends without pause cannot hold a pass;
        // what it sends beyond MaxHeld waits in the socket, whose window
        // then holds the server back.
        for (int i = 0; i < 16 && Line && Buffered() < MaxHeld; ++i) {
            const long n = Line->Receive(buffer, sizeof buffer);
            if (n == 0) return;
            if (n < 0) {
                Drop();
                return;
            }
            if (Where.Kind == LineKind::Raw) {
                Data.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            std::string reply;
            Session.Receive(buffer, static_cast<std::size_t>(n), Data, reply);
            if (!reply.empty() && !Line->Send(reply.data(), reply.size())) {
                Drop();
                return;
            }
        }
    }

    template <typename Done>
    bool WaitFor(uint32_t boundMs, Done done) {
        const uint32_t start = TickMs();
        for (;;) {
            Pump();
            if (done()) return true;
            if (!Line) return false;
            const uint32_t used = TickMs() - start;
            if (used >= boundMs) return false;
            if (Line->WaitReadable(boundMs - used) < 0) {
                Drop();
                return false;
            }
        }
    }

    bool Apply() {
        if (Dropped || !Line) return false;
        std::string request;
        if (!Session.RequestLine(Settings, request)) return false;
        Session.RequestNoFlowControl(request);
        if (!Line->Send(request.data(), request.size())) {
            Drop();
            return false;
        }
        WaitFor(SettingsBoundMs, [this] { return Session.LineAnswer() != Rfc2217Client::Answer::Pending; });
        return Session.LineAnswer() == Rfc2217Client::Answer::Accepted;
    }

    Target Where;
    std::string Claim;
    std::unique_ptr<Socket> Line;
    Rfc2217Client Session;
    // Received data not yet handed out: Data[Next..).
    std::string Data;
    std::size_t Next = 0;
    LineSettings Settings;
    bool HaveSettings = false;
    bool Dropped = false;
    bool Closed = false;
};

}  // namespace

std::unique_ptr<SerialDevice> OpenNetworkLine(const std::string &targetText) {
    std::string reason;
    return OpenNetworkLine(targetText, reason);
}

std::unique_ptr<SerialDevice> OpenNetworkLine(const std::string &targetText, std::string &reason) {
    Target target;
    reason = "a malformed network target";
    if (!ParseTarget(targetText, target)) return nullptr;
    const std::string claim = TargetText(target);
    reason = "this process holds that target open already";
    if (!OpenTargets().Take(claim)) return nullptr;
    auto line = std::make_unique<NetworkLine>(target, claim);
    if (!line->Connect()) {
        reason = line->Why;
        return nullptr;  // the destructor gives the claim back
    }
    reason.clear();
    return line;
}

}  // namespace Net
}  // namespace Platform
