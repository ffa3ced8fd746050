#include "EmuModel.h"

namespace emu {

std::size_t Model::CommandLength(const std::string &input) const {
    const std::size_t cr = input.find('\r');
    return cr == std::string::npos ? 0 : cr + 1;
}

bool Model::Set(const std::string &, const std::vector<std::string> &) { return false; }

LineFrame Model::Frame() const {
    LineFrame frame;
    if (Baud() == 115200) {
        frame.DataBits = 8;
        frame.Parity = false;
    }
    return frame;
}

std::string Model::SettingsHelp() const { return {}; }

double CharacterSeconds(uint32_t baud, const LineFrame &frame) {
    if (baud == 0) return 0.0;
    const double bits = 1.0 + frame.DataBits + (frame.Parity ? 1.0 : 0.0) + frame.StopBits;
    return bits / baud;
}

const ModelEntry *FindModel(const std::string &name) {
    for (const ModelEntry &entry : Models())
        if (entry.Name == name) return &entry;
    return nullptr;
}

}  // namespace emu
