// An emulated probe on a pseudo-terminal, reached by the library as a COM
// port, for the detection and family line tests.
#pragma once
#if ZEL_EMULATOR_IN_PROCESS
#include <string>

#include "Line.h"
#include "TestEnvironment.h"
#include "ZELProbe.h"

struct EmulatedProbe {
    emu::Line Line;
    std::string Port;
    explicit EmulatedProbe(const std::string &model, int com = 41) : Line(model), Port("COM" + std::to_string(com)) {
        SetEnvironment(("ZELPROBE_COM" + std::to_string(com)).c_str(), Line.SlavePath().c_str());
    }
    // Applies a model setting; the answer starts with OK when it was taken.
    std::string Set(const std::string &setting) { return Line.Control("set " + setting); }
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
#endif
