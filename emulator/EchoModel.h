// A bare line that sends every line it receives straight back, or a fixed
// answer instead: the far end for the raw line exports.
#pragma once
#include "EmuModel.h"

namespace emu {

class EchoModel : public Model {
public:
    uint32_t Baud() const override { return Rate; }
    // A line ends at CR; an LF right behind it (written with it) belongs to
    // the same line.
    std::size_t CommandLength(const std::string &input) const override;
    void Handle(const std::string &command, std::vector<std::string> &replies) override;
    // "baud N"; "answer TEXT" (escapes as in the traffic log) answers TEXT to
    // every line; "answer" alone returns to echoing.
    bool Set(const std::string &key, const std::vector<std::string> &args) override;
    std::string SettingsHelp() const override;

private:
    uint32_t Rate = 9600;
    bool Fixed = false;
    std::string Answer;
};

}  // namespace emu
