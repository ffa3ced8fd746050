// What every fuzz target shares: the input read as option bytes followed by
// reply lines, a probe on a scripted line that answers with those lines, and
// the checks a decoded reply must pass whatever the bytes were.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TScriptedChannel.h"
#include "ZELProbe.h"
#include "ZELTypes.h"

namespace fuzzline {

// Longer inputs only repeat what shorter ones reach, and a probe's replies
// are bounded lines anyway.
constexpr std::size_t MaxLines = 96;

class Input {
public:
    Input(const uint8_t *data, std::size_t size) : Data(data), Size(size) {}

    // The next option byte; 0 once the input is used up.
    uint8_t Byte() {
        if (At >= Size) return 0;
        return Data[At++];
    }
    // What is left, as text.
    std::string Rest() {
        std::string text(reinterpret_cast<const char *>(Data) + At, Size - At);
        At = Size;
        return text;
    }
    // What is left, split at '\n'. An empty line stands for a receive that
    // times out; a '\r' stays in the line, as a noisy line may deliver one.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        const std::string text = Rest();
        std::size_t from = 0;
        while (from <= text.size() && lines.size() < MaxLines) {
            const std::size_t end = text.find('\n', from);
            if (end == std::string::npos) {
                if (from < text.size()) lines.push_back(text.substr(from));
                break;
            }
            lines.push_back(text.substr(from, end - from));
            from = end + 1;
        }
        return lines;
    }

private:
    const uint8_t *Data;
    std::size_t Size;
    std::size_t At = 0;
};

// A fault the sanitizers cannot see (a value outside what the code promises):
// abort, so libFuzzer keeps the input that caused it.
inline void Require(bool condition) {
    if (!condition) std::abort();
}

// Every status an operation may answer is one the library describes.
inline void RequireStatus(StatusCode s) { Require(s <= 33); }

// A probe whose line answers from a script and whose pauses take no time.
template <class Probe>
struct OnLine {
    // Declared before the probe: a destructor may still talk on the line.
    TPauseRecorder Pauses;
    std::unique_ptr<Probe> P;
    TScriptedChannel *Line = nullptr;

    explicit OnLine(int variant = 0) : P(std::make_unique<Probe>(variant)) {
        auto channel = std::make_unique<TScriptedChannel>();
        Line = channel.get();
        P->AttachChannel(std::move(channel));
        P->SetSleeper(&TPauseRecorder::Record, &Pauses);
    }
    // An empty line is a receive that times out.
    void Feed(const std::vector<std::string> &lines) {
        for (const std::string &line : lines) {
            if (line.empty())
                Line->Silence();
            else
                Line->Reply(line);
        }
    }
};

// The comparison asks before it goes on; a fuzz run always agrees.
inline int ZEL_CALL AnswerOk(const char *caption, const char *text) {
    Require(caption != nullptr && text != nullptr);
    return 1;
}

}  // namespace fuzzline
