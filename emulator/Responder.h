// What an emulated line does with the bytes it receives: control lines,
// the rate check, framing by the model, faults, and the traffic log. Free of
// OS calls, so every rule here is tested without a terminal or a clock.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EmuModel.h"
#include "EmuTraffic.h"

namespace emu {

// The first byte of an in-band control line.
constexpr char ControlByte = '\x01';

enum class FaultKind { None, NoReply, Short, Long, Echo, Garbage, Stall, Late, Drip, Vanish };

struct Fault {
    FaultKind Kind = FaultKind::None;
    int Remaining = 0;  // commands still affected; -1 until cleared
    int Skip = 0;       // commands answered normally before it begins
    std::chrono::milliseconds Pause{0};
};

const char *FaultName(FaultKind kind);

// Bytes to send after a pause, each followed by Gap of extra silence.
struct Burst {
    std::chrono::microseconds Pause{0};
    std::string Bytes;
    std::chrono::microseconds Gap{0};
};

// One answer as the line must put it out: bursts paced at CharSeconds per
// byte (0: at once), or the device disappearing.
struct Transmission {
    std::vector<Burst> Bursts;
    double CharSeconds = 0.0;
    bool Vanish = false;
    // The '>' entries of this answer, by their number in the whole log.
    std::size_t FirstReply = 0;
    std::size_t Replies = 0;
};

// Puts out t's bursts at their pace, the same on every kind of line:
// waitUntil sleeps to a deadline (false when the line stops), put writes one
// byte (false when it cannot). Deadlines rather than sleeps per byte, so
// short sleeps that overshoot do not add up over a long reply.
bool PaceBursts(const Transmission &t, const std::function<bool(std::chrono::steady_clock::time_point)> &waitUntil,
                const std::function<bool(char)> &put);

class Responder {
public:
    static constexpr std::chrono::microseconds DefaultDelay{2000};
    static constexpr std::size_t TrafficLimit = 20000;
    // The longest control answer; the library reads at most 1023 characters.
    static constexpr std::size_t AnswerLimit = 900;

    // Throws std::invalid_argument for a model name not in Models().
    explicit Responder(const std::string &modelName = "echo");
    // A model that is not in the list, for a family's own tests; "model" and
    // "reset" commands still choose from the list.
    Responder(std::unique_ptr<Model> model, const std::string &name);

    // Bytes read from the line while it ran at lineBaud (at atUs, see
    // TrafficEntry); appends what to send.
    void Receive(const std::string &bytes, uint32_t lineBaud, std::vector<Transmission> &out, uint64_t atUs = 0);
    // Stamps the reply entries of a transmission that has gone out.
    void MarkSent(const Transmission &t, uint64_t atUs);

    // One control command without the control byte and terminator; answers
    // "OK ..." or "ERR ...". lineBaud is the rate the line runs at now.
    std::string Control(const std::string &command, uint32_t lineBaud);

    // Settings ("field 1 2 3") applied to every model this line gets; keys a
    // model does not know are skipped.
    void SetDefaults(std::vector<std::string> settings);

    std::vector<TrafficEntry> Traffic() const { return Log; }
    std::size_t TrafficTotal() const { return Dropped + Log.size(); }
    std::size_t TrafficCount() const { return Log.size(); }
    uint32_t LastBaud() const { return LastRate; }
    const std::string &ModelName() const { return Name; }
    Model &CurrentModel() { return *Current; }
    const Fault &ActiveFault() const { return Pending; }
    std::chrono::microseconds ResponseDelay() const { return Delay; }
    // A host spoke while a reply was still due: a command framed behind one
    // whose reply has not gone out, or bytes that came in (the line tells)
    // while a reply was being sent. One probe line carries one exchange at
    // a time, so a sound host never does this unless a reply is late.
    void NoteOverlap() { ++Overlaps; }
    std::size_t OverlapCount() const { return Overlaps; }

private:
    bool SelectModel(const std::string &name, std::string &error);
    void FrameInput(uint32_t rate, std::vector<Transmission> &out);
    void Answer(const std::string &command, uint32_t rate, std::vector<Transmission> &out);
    FaultKind TakeFault();
    void Spoil(FaultKind kind, std::string &reply);
    void Record(char kind, uint32_t baud, const std::string &text);
    void FlushIgnored();
    std::string TrafficAnswer(std::size_t from) const;
    std::string FaultCommand(const std::vector<std::string> &words);

    std::string Name;
    std::unique_ptr<Model> Current;
    std::vector<std::string> Defaults;
    std::string Input;          // bytes at the model's rate not yet a command
    std::string ControlLine;    // a control line being received
    bool InControl = false;
    std::string Ignored;        // bytes at another rate, logged as one entry
    uint32_t IgnoredRate = 0;
    uint32_t LastRate = 0;
    Fault Pending;
    std::chrono::microseconds Delay{DefaultDelay};
    std::vector<TrafficEntry> Log;
    std::size_t Dropped = 0;
    uint32_t Noise = 1;         // state of the garbage generator
    uint64_t ReceivedAt = 0;    // stamp for the commands being framed
    std::size_t Overlaps = 0;
};

}  // namespace emu
