// One emulated probe's protocol: what it answers to each command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace emu {

// The character frame a probe uses on its line. A pseudo-terminal keeps only
// the rate, so the emulator takes the frame from the model to pace replies.
struct LineFrame {
    unsigned DataBits = 7;
    bool Parity = true;
    double StopBits = 1.0;
};

class Model {
public:
    virtual ~Model() = default;

    // The line rate the probe listens at now; traffic at any other rate is
    // ignored (a model may change it, for example after a speed command).
    virtual uint32_t Baud() const = 0;

    // How many bytes at the front of input form one complete command; 0 when
    // more bytes are needed. The default ends a command at its first CR.
    virtual std::size_t CommandLength(const std::string &input) const;

    // Answers one complete command (as received, terminator included) by
    // appending the lines to send, each with its own terminator; appending
    // nothing means no answer.
    virtual void Handle(const std::string &command, std::vector<std::string> &replies) = 0;

    // A test's setting such as "field 1 2 3" split into key and arguments;
    // false for a key the model does not know.
    virtual bool Set(const std::string &key, const std::vector<std::string> &args);

    // The frame of the current rate. The default is the probes' own rule:
    // 8 data bits without parity at 115200, else 7 data bits with odd parity;
    // one stop bit.
    virtual LineFrame Frame() const;

    // The settings Set accepts, one "key args: meaning" per line, for --help.
    virtual std::string SettingsHelp() const;
};

using ModelFactory = std::function<std::unique_ptr<Model>()>;

struct ModelEntry {
    std::string Label;    // the library's model label this model stands for
    std::string Name;     // a short unique name, for example "7124HSE"
    std::string Summary;  // one line for --help
    ModelFactory Make;
};

// Every emulated model; each family adds its rows in its own file through
// the list in Models.cpp.
const std::vector<ModelEntry> &Models();
const ModelEntry *FindModel(const std::string &name);

// A factory for the model list: Make<T>(constructor arguments...).
template <class T, class... Args>
ModelFactory Make(Args... args) {
    return [=] { return std::unique_ptr<Model>(new T(args...)); };
}

// Seconds one character occupies on the line: a start bit, the data bits,
// a parity bit if any, and the stop bits, at baud bits per second.
double CharacterSeconds(uint32_t baud, const LineFrame &frame);

}  // namespace emu
