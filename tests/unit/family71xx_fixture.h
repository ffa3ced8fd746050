// Shared by the 71xx-series unit tests: a probe on a scripted line with its
// pauses recorded, and builders for the probe's data frames.
#pragma once
#include <memory>
#include <string>

#include "TFamily71xx.h"
#include "TScriptedChannel.h"

namespace family71xx {

struct FrameParts {
    std::string Value = "1.000";  // 5 characters
    std::string Tag = " V ";      // 3 characters
    std::string Count = "100";    // 3 characters
    char Over = ' ';
    char Battery = ' ';
    std::string Letters = "EEE";
};

// The 18-character frame: lead, echo, value, tag, count, over, battery, axes.
inline std::string Frame(const FrameParts &p, char echo = 'D') {
    return std::string(":") + echo + p.Value + p.Tag + p.Count + p.Over + p.Battery + p.Letters;
}
inline std::string Frame(const std::string &value, char over = ' ', const std::string &tag = " V ") {
    FrameParts p;
    p.Value = value;
    p.Over = over;
    p.Tag = tag;
    return Frame(p);
}

// The 24-character frame of the 1975 and 1960: six more characters before
// the battery flag; `unused` fills them.
inline std::string LongFrame(const FrameParts &p, const std::string &unused = "      ") {
    return std::string(":D") + p.Value + p.Tag + p.Count + p.Over + unused + p.Battery + p.Letters;
}

template <class Probe>
struct OnLine {
    Probe P;
    TScriptedChannel *Line = nullptr;
    TPauseRecorder Pauses;

    explicit OnLine(int variant = 0) : P(variant) {
        auto channel = std::make_unique<TScriptedChannel>();
        Line = channel.get();
        P.AttachChannel(std::move(channel));
        P.SetSleeper(&TPauseRecorder::Record, &Pauses);
    }
    // Model constants as Initialize sets them for a known variant.
    OnLine &Model(uint8_t variant) {
        P.ModelVariant = variant;
        P.SetupModel();
        return *this;
    }
    void Reply(const std::string &text) { Line->Reply(text); }
    void Silence() { Line->Silence(); }
    std::vector<std::string> Sent() const { return Line->Sent(); }
};

}  // namespace family71xx
