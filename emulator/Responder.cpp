#include "Responder.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace emu {

namespace {

struct FaultInfo {
    FaultKind Kind;
    const char *Name;
    int DefaultPauseMs;  // for the faults that pause; 0 otherwise
};

// The pauses exceed the library's usual 2000 ms read time-out.
const FaultInfo FaultTable[] = {
    {FaultKind::None, "none", 0},       {FaultKind::NoReply, "noreply", 0}, {FaultKind::Short, "short", 0},
    {FaultKind::Long, "long", 0},       {FaultKind::Echo, "echo", 0},       {FaultKind::Garbage, "garbage", 0},
    {FaultKind::Stall, "stall", 2500},  {FaultKind::Late, "late", 2500},    {FaultKind::Drip, "drip", 1500},
    {FaultKind::Vanish, "vanish", 0},
};

const FaultInfo *FindFault(const std::string &name) {
    for (const FaultInfo &info : FaultTable)
        if (name == info.Name) return &info;
    return nullptr;
}

bool ParseCount(const std::string &text, long &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return *end == 0 && value >= 0;
}

std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Where the terminator at the end of a reply begins.
std::size_t BodyLength(const std::string &reply) {
    std::size_t n = reply.size();
    while (n > 0 && IsLineEnd(reply[n - 1])) --n;
    return n;
}

const char *const ControlHelp =
    "model NAME | models | set KEY ARGS | fault [after K] KIND [N|always] [MS] | fault clear | delay MS | "
    "traffic [FROM] | clear | reset | rate | status | overlaps";

}  // namespace

const char *FaultName(FaultKind kind) {
    for (const FaultInfo &info : FaultTable)
        if (info.Kind == kind) return info.Name;
    return "none";
}

Responder::Responder(const std::string &modelName) {
    std::string error;
    if (!SelectModel(modelName, error)) throw std::invalid_argument(error);
}

Responder::Responder(std::unique_ptr<Model> model, const std::string &name)
    : Name(name), Current(std::move(model)) {}

bool Responder::SelectModel(const std::string &name, std::string &error) {
    const ModelEntry *entry = FindModel(name);
    if (!entry) {
        error = "unknown model " + name;
        return false;
    }
    Current = entry->Make();
    Name = entry->Name;
    Input.clear();
    for (const std::string &setting : Defaults) {
        std::vector<std::string> words = Words(setting);
        if (words.empty()) continue;
        const std::string key = words.front();
        words.erase(words.begin());
        for (std::string &w : words) w = UnescapeBytes(w);
        Current->Set(key, words);
    }
    return true;
}

void Responder::SetDefaults(std::vector<std::string> settings) {
    Defaults = std::move(settings);
    std::string error;
    SelectModel(Name, error);
}

void Responder::Record(char kind, uint32_t baud, const std::string &text) {
    if (Log.size() == TrafficLimit) {
        Log.erase(Log.begin(), Log.begin() + TrafficLimit / 2);
        Dropped += TrafficLimit / 2;
    }
    Log.push_back(TrafficEntry{kind, baud, text, kind == '>' ? 0 : ReceivedAt});
}

void Responder::MarkSent(const Transmission &t, uint64_t atUs) {
    for (std::size_t i = t.FirstReply; i < t.FirstReply + t.Replies; ++i)
        if (i >= Dropped && i - Dropped < Log.size()) Log[i - Dropped].AtUs = atUs;
}

void Responder::FlushIgnored() {
    if (Ignored.empty()) return;
    Record('?', IgnoredRate, Ignored);
    Ignored.clear();
}

void Responder::FrameInput(uint32_t rate, std::vector<Transmission> &out) {
    for (std::size_t n; !Input.empty() && (n = Current->CommandLength(Input)) > 0;) {
        const std::string command = Input.substr(0, n);
        Input.erase(0, n);
        Answer(command, rate, out);
    }
}

void Responder::Receive(const std::string &bytes, uint32_t lineBaud, std::vector<Transmission> &out, uint64_t atUs) {
    ReceivedAt = atUs;
    // Framing runs over all bytes at hand, so a model may look past a CR
    // (an LF written with it belongs to the same line).
    for (const char c : bytes) {
        if (InControl) {
            if (IsLineEnd(c)) {
                InControl = false;
                Transmission answer;
                answer.Bursts.push_back(Burst{{}, ControlByte + Control(ControlLine, lineBaud) + "\r", {}});
                out.push_back(std::move(answer));
            } else if (ControlLine.size() < 4096) {
                ControlLine += c;
            }
            continue;
        }
        if (c == ControlByte) {
            // Accepted at any rate: this is how a test reaches a line whose
            // rate it does not know.
            FrameInput(lineBaud, out);
            FlushIgnored();
            InControl = true;
            ControlLine.clear();
            continue;
        }
        LastRate = lineBaud;
        if (lineBaud != Current->Baud()) {
            // A probe listening at another rate sees only framing errors.
            if (!Ignored.empty() && IgnoredRate != lineBaud) FlushIgnored();
            IgnoredRate = lineBaud;
            Ignored += c;
            if (IsLineEnd(c)) FlushIgnored();
            continue;
        }
        FlushIgnored();
        Input += c;
    }
    FrameInput(lineBaud, out);
    FlushIgnored();
}

FaultKind Responder::TakeFault() {
    if (Pending.Kind == FaultKind::None || Pending.Remaining == 0) return FaultKind::None;
    if (Pending.Skip > 0) {
        --Pending.Skip;
        return FaultKind::None;
    }
    const FaultKind kind = Pending.Kind;
    if (Pending.Remaining > 0 && --Pending.Remaining == 0) Pending = Fault{};
    return kind;
}

void Responder::Spoil(FaultKind kind, std::string &reply) {
    const std::size_t body = BodyLength(reply);
    switch (kind) {
    case FaultKind::Short:
        if (body > 0) reply.erase(body - 1, 1);
        break;
    case FaultKind::Long:
        reply.insert(body, 1, '0');
        break;
    case FaultKind::Echo:
        if (body > 1) reply[1] = reply[1] == '#' ? '*' : '#';
        break;
    case FaultKind::Garbage:
        for (std::size_t i = 0; i < body; ++i) {
            char g;
            do {
                Noise = Noise * 1103515245u + 12345u;
                g = static_cast<char>((Noise >> 16) & 0xFF);
            } while (g == '\0' || g == ControlByte || IsLineEnd(g) || (i == 1 && g == reply[1]));
            reply[i] = g;
        }
        break;
    default:
        break;
    }
}

void Responder::Answer(const std::string &command, uint32_t rate, std::vector<Transmission> &out) {
    Record('<', rate, command);
    for (const Transmission &earlier : out)
        if (earlier.Replies > 0) {
            NoteOverlap();
            break;
        }
    std::vector<std::string> replies;
    Current->Handle(command, replies);
    const std::chrono::milliseconds pause = Pending.Pause;
    const FaultKind fault = TakeFault();
    Transmission t;
    t.CharSeconds = CharacterSeconds(rate, Current->Frame());
    if (fault == FaultKind::Vanish) {
        t.Vanish = true;
        out.push_back(std::move(t));
        return;
    }
    if (fault == FaultKind::NoReply) return;
    std::string text;
    t.FirstReply = TrafficTotal();
    for (std::string &reply : replies) {
        Spoil(fault, reply);
        Record('>', 0, reply);
        text += reply;
    }
    t.Replies = TrafficTotal() - t.FirstReply;
    if (text.empty()) return;
    Burst first{fault == FaultKind::Late ? std::chrono::microseconds(pause) : Delay, text, {}};
    if (fault == FaultKind::Drip) first.Gap = pause;
    if (fault == FaultKind::Stall && text.size() > 1) {
        first.Bytes = text.substr(0, text.size() / 2);
        t.Bursts.push_back(first);
        t.Bursts.push_back(Burst{pause, text.substr(text.size() / 2), {}});
    } else {
        t.Bursts.push_back(first);
    }
    out.push_back(std::move(t));
}

std::string Responder::FaultCommand(const std::vector<std::string> &words) {
    std::vector<std::string> w = words;
    long skip = 0;
    // "fault after K ...": the fault begins once K more commands were answered.
    if (w.size() > 1 && w[1] == "after") {
        if (w.size() < 4 || !ParseCount(w[2], skip)) return "ERR fault after takes K KIND [N|always] [MS]";
        w.erase(w.begin() + 1, w.begin() + 3);
    }
    if (w.size() == 1)
        return std::string("OK fault ") + FaultName(Pending.Kind) + " " +
               (Pending.Remaining < 0 ? "always" : std::to_string(Pending.Remaining)) +
               (Pending.Skip > 0 ? " after " + std::to_string(Pending.Skip) : std::string());
    if (w[1] == "clear" || w[1] == "none") {
        Pending = Fault{};
        return "OK fault none 0";
    }
    const FaultInfo *info = FindFault(w[1]);
    if (!info) return "ERR unknown fault " + w[1];
    Fault f;
    f.Kind = info->Kind;
    f.Remaining = 1;
    f.Pause = std::chrono::milliseconds(info->DefaultPauseMs);
    long value = 0;
    if (w.size() > 2) {
        if (w[2] == "always") f.Remaining = -1;
        else if (ParseCount(w[2], value) && value > 0) f.Remaining = static_cast<int>(value);
        else return "ERR fault count " + w[2];
    }
    if (w.size() > 3) {
        if (!ParseCount(w[3], value)) return "ERR fault pause " + w[3];
        f.Pause = std::chrono::milliseconds(value);
    }
    if (w.size() > 4) return "ERR fault takes KIND [N|always] [MS]";
    f.Skip = static_cast<int>(skip);
    Pending = f;
    return std::string("OK fault ") + info->Name + " " +
           (f.Remaining < 0 ? "always" : std::to_string(f.Remaining)) +
           (f.Skip > 0 ? " after " + std::to_string(f.Skip) : std::string());
}

std::string Responder::TrafficAnswer(std::size_t from) const {
    const std::size_t total = TrafficTotal();
    std::size_t next = from < Dropped ? Dropped : from;
    std::string entries;
    const std::size_t budget = AnswerLimit - 40;
    while (next < total) {
        std::string word = EncodeEntry(Log[next - Dropped]);
        // An entry too long for one answer travels cut.
        if (word.size() > budget) word.resize(budget);
        if (!entries.empty() && entries.size() + 1 + word.size() > budget) break;
        entries += ' ';
        entries += word;
        ++next;
    }
    return "OK traffic " + std::to_string(total) + " " + std::to_string(next) + entries;
}

std::string Responder::Control(const std::string &command, uint32_t lineBaud) {
    std::vector<std::string> w = Words(command);
    if (w.empty()) return std::string("ERR empty; commands: ") + ControlHelp;
    const std::string &verb = w[0];
    long value = 0;
    if (verb == "model") {
        if (w.size() != 2) return "ERR model takes NAME";
        std::string error;
        if (!SelectModel(w[1], error)) return "ERR " + error;
        Pending = Fault{};
        return "OK model " + Name + " baud " + std::to_string(Current->Baud());
    }
    if (verb == "models") {
        std::string list = "OK models";
        for (const ModelEntry &entry : Models()) list += " " + entry.Name;
        return list;
    }
    if (verb == "set") {
        if (w.size() < 2) return "ERR set takes KEY ARGS";
        std::vector<std::string> args;
        for (std::size_t i = 2; i < w.size(); ++i) args.push_back(UnescapeBytes(w[i]));
        if (!Current->Set(w[1], args)) return "ERR model " + Name + " refuses " + w[1];
        return "OK set " + w[1];
    }
    if (verb == "fault") return FaultCommand(w);
    if (verb == "delay") {
        if (w.size() != 2 || !ParseCount(w[1], value)) return "ERR delay takes MS";
        Delay = std::chrono::milliseconds(value);
        return "OK delay " + w[1];
    }
    if (verb == "traffic") {
        if (w.size() > 2 || (w.size() == 2 && !ParseCount(w[1], value))) return "ERR traffic takes [FROM]";
        return TrafficAnswer(static_cast<std::size_t>(value));
    }
    if (verb == "clear") {
        Dropped += Log.size();
        Log.clear();
        return "OK clear";
    }
    if (verb == "reset") {
        std::string error;
        SelectModel(Name, error);
        Pending = Fault{};
        Delay = DefaultDelay;
        Dropped += Log.size();
        Log.clear();
        Ignored.clear();
        LastRate = 0;
        Noise = 1;
        Overlaps = 0;
        return "OK reset " + Name;
    }
    if (verb == "rate") {
        return "OK rate " + std::to_string(lineBaud) + " last " + std::to_string(LastRate) + " model " +
               std::to_string(Current->Baud());
    }
    if (verb == "status") {
        return "OK status model " + Name + " baud " + std::to_string(Current->Baud()) + " rate " +
               std::to_string(lineBaud) + " fault " + FaultName(Pending.Kind) + " delay " +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Delay).count()) +
               " traffic " + std::to_string(TrafficTotal());
    }
    if (verb == "overlaps") return "OK overlaps " + std::to_string(Overlaps);
    if (verb == "help") return std::string("OK ") + ControlHelp;
    return "ERR unknown command " + verb + "; commands: " + ControlHelp;
}

bool PaceBursts(const Transmission &t, const std::function<bool(std::chrono::steady_clock::time_point)> &waitUntil,
                const std::function<bool(char)> &put) {
    using Clock = std::chrono::steady_clock;
    const auto character = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t.CharSeconds));
    for (const Burst &burst : t.Bursts) {
        Clock::time_point next = Clock::now() + burst.Pause;
        if (!waitUntil(next)) return false;
        for (const char c : burst.Bytes) {
            next += character;
            if (!waitUntil(next) || !put(c)) return false;
            if (burst.Gap.count() > 0) {
                next += burst.Gap;
                if (!waitUntil(next)) return false;
            }
        }
    }
    return true;
}

}  // namespace emu
