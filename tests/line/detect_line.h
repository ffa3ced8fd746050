// An emulated probe line for the detection and family line tests, on
// EmuLine so the same tests run natively and under Wine.
#pragma once
#include <string>
#include <vector>

#include "EmuLine.h"
#include "ZELProbe.h"

struct EmulatedProbe {
    EmuLine Line;
    std::string Port;
    explicit EmulatedProbe(const std::string &model) : Line(model), Port(Line.Connection()) {}
    bool Ok() const { return Line.Ok(); }
    // Applies a model setting; the answer starts with OK when it was taken.
    // While a probe holds the line, pass it as via.
    std::string Set(const std::string &setting, ProbeHandle via = nullptr) {
        return Line.Command("set " + setting, via);
    }
    std::string Control(const std::string &command) { return Line.Command(command); }
    std::vector<emu::TrafficEntry> Traffic(ProbeHandle via = nullptr) { return Line.Traffic(0, via); }
};

inline std::string ModelText(ProbeHandle h) {
    char buffer[64] = {};
    ZEL_Model(h, buffer, sizeof buffer);
    return buffer;
}

inline std::string UnitsText(ProbeHandle h) {
    char buffer[64] = {};
    ZEL_GetUnitsString(h, buffer, sizeof buffer);
    return buffer;
}
