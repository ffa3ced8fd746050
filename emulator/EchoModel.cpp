#include "EchoModel.h"

#include <cstdlib>

namespace emu {

std::size_t EchoModel::CommandLength(const std::string &input) const {
    const std::size_t cr = input.find('\r');
    if (cr == std::string::npos) return 0;
    return cr + 1 < input.size() && input[cr + 1] == '\n' ? cr + 2 : cr + 1;
}

void EchoModel::Handle(const std::string &command, std::vector<std::string> &replies) {
    replies.push_back(Fixed ? Answer : command);
}

bool EchoModel::Set(const std::string &key, const std::vector<std::string> &args) {
    if (key == "baud" && args.size() == 1) {
        char *end = nullptr;
        const unsigned long rate = std::strtoul(args[0].c_str(), &end, 10);
        if (*end != 0 || rate == 0) return false;
        Rate = static_cast<uint32_t>(rate);
        return true;
    }
    if (key == "answer" && args.size() <= 1) {
        Fixed = !args.empty();
        Answer = Fixed ? args[0] : std::string();
        return true;
    }
    return false;
}

std::string EchoModel::SettingsHelp() const {
    return "baud N: listen and answer at N baud (default 9600)\n"
           "answer TEXT: answer TEXT (escapes \\r \\n \\s \\xHH) to every line; answer alone: echo again\n";
}

}  // namespace emu
