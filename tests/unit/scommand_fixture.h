// Shared by the S-command, 8310 and laser unit tests: a probe on a scripted
// line with its pauses recorded, builders for S frames, coefficient texts and
// identity replies, and a prompt that records what it was asked.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TScriptedChannel.h"
#include "TSerialProbesSCommand.h"

namespace scommand {

// Keeps what was sent even after the probe has destroyed its channel.
class TWitnessChannel : public TScriptedChannel {
public:
    explicit TWitnessChannel(std::vector<std::string> *witness) : Witness(witness) {}
    bool Send(const std::string &message) override {
        Witness->push_back(message);
        return TScriptedChannel::Send(message);
    }
    void SetLineSettings(int32_t code) override {
        Witness->push_back("[line " + std::to_string(code) + "]");
        TScriptedChannel::SetLineSettings(code);
    }

private:
    std::vector<std::string> *Witness;
};

template <class Probe>
struct OnLine {
    // Declared before the probe: the probe's destructor still talks.
    TPauseRecorder Pauses;
    std::vector<std::string> Witness;
    std::unique_ptr<Probe> P;
    TScriptedChannel *Line = nullptr;

    OnLine() : P(std::make_unique<Probe>(0)) {
        auto channel = std::make_unique<TWitnessChannel>(&Witness);
        Line = channel.get();
        P->AttachChannel(std::move(channel));
        P->SetSleeper(&TPauseRecorder::Record, &Pauses);
    }
    void Reply(const std::string &text) { Line->Reply(text); }
    void Silence() { Line->Silence(); }
    std::vector<std::string> Sent() const { return Line->Sent(); }
    // Timeouts of the receives that followed each send, in order.
    std::vector<int> Timeouts() const {
        std::vector<int> out;
        for (const auto &e : Line->Log) out.push_back(e.TimeoutMs);
        return out;
    }
    // Destroys the probe; what it sent stays in Witness.
    void Remove() { P.reset(); }
};

inline std::string Hex(int value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

// The 18-character frame of the 8310 and laser families.
inline std::string Frame12(int x, int y, int z, int gx, int gy, int gz, char battery = ' ') {
    return ":S" + Hex(x, 3) + Hex(y, 3) + Hex(z, 3) + Hex(gx, 2) + Hex(gy, 2) + Hex(gz, 2) + battery;
}

// A coefficient value as a file line: 7 characters, 8 with a minus sign.
inline std::string Line(double value) {
    int digits = 1;
    for (double v = value < 0 ? -value : value; v >= 10.0; v /= 10.0) ++digits;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits < 6 ? 6 - digits : 0, value);
    return buffer;
}

// The coefficient text of a table with P terms per curve whose value for
// each (term, segment, range, axis) comes from the function.
using TableValue = std::function<double(int term, int segment, int range, int axis)>;
inline std::string CoefficientText(int termsPerCurve, const TableValue &value, const char *head = ":L") {
    std::string text = head;
    const int fields = termsPerCurve * 24;
    for (int i = 0; i < fields; ++i) {
        int t = 0, s = 0, r = 0, a = 0;
        TSerialProbesSCommand::FieldIndex(i, termsPerCurve, t, s, r, a);
        text += TSerialProbesSCommand::LineToField(Line(value(t, s, r, a)));
    }
    return text;
}

// Offset 0, multiplier 1, exponent 1: every reading converts to itself.
inline double Identity(int term, int, int, int) {
    return term == 2 || term == 3 ? 1.0 : 0.0;
}

// A 33-character identification reply.
inline std::string Identity33(const std::string &model = "8310") {
    return ":I" + model + "FW1.00    " + "SN123456" + "04012007" + "x";
}

// A prompt that records each question and answers from a script (OK once
// the script is used up).
struct PromptLog {
    std::vector<std::string> Captions;
    std::vector<std::string> Texts;
    std::vector<int> Answers;
};
inline PromptLog &Prompts() {
    static PromptLog log;
    return log;
}
inline int ZEL_CALL RecordPrompt(const char *caption, const char *text) {
    PromptLog &log = Prompts();
    log.Captions.push_back(caption);
    log.Texts.push_back(text);
    const std::size_t n = log.Captions.size();
    return n <= log.Answers.size() ? log.Answers[n - 1] : 1;
}
// Installs the recording prompt for one test and removes it afterwards.
struct ScopedPrompt {
    explicit ScopedPrompt(std::vector<int> answers = {}) {
        Prompts() = PromptLog{};
        Prompts().Answers = std::move(answers);
        TSerialProbesSCommand::SetPrompt(&RecordPrompt);
    }
    ~ScopedPrompt() { TSerialProbesSCommand::SetPrompt(nullptr); }
};

}  // namespace scommand
