// The Telnet decoder and COM port control client of a network line, fed
// whatever a server might send, cut into reads at the input's choice.
#include <cstdint>
#include <string>

#include "FuzzLine.h"
#include "platform/net/Telnet.h"

using Platform::Net::Rfc2217Client;

namespace {
struct Outcome {
    std::string Data, Reply;
    Rfc2217Client::Answer ComPort, Line;
};

Outcome Run(const uint8_t *bytes, std::size_t size, std::size_t cut) {
    Rfc2217Client c;
    c.Start();
    std::string request;
    fuzzline::Require(c.RequestLine({2800, 7, 1, 0}, request));
    Outcome o;
    const char *text = reinterpret_cast<const char *>(bytes);
    c.Receive(text, cut, o.Data, o.Reply);
    c.Receive(text + cut, size - cut, o.Data, o.Reply);
    o.ComPort = c.ComPortAnswer();
    o.Line = c.LineAnswer();
    return o;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cut = data[0] % size;
    const Outcome whole = Run(data + 1, size - 1, 0);
    const Outcome split = Run(data + 1, size - 1, cut > size - 1 ? size - 1 : cut);
    // Where a read ends does not change what is decoded.
    fuzzline::Require(whole.Data == split.Data && whole.Reply == split.Reply && whole.ComPort == split.ComPort &&
                      whole.Line == split.Line);
    // Data never grows: doubled IAC shrinks, commands vanish.
    fuzzline::Require(whole.Data.size() <= size - 1);
    // Replies are refusals only, three bytes each.
    fuzzline::Require(whole.Reply.size() % 3 == 0);
    for (std::size_t i = 0; i < whole.Reply.size(); i += 3) {
        const uint8_t verb = static_cast<uint8_t>(whole.Reply[i + 1]);
        fuzzline::Require(static_cast<uint8_t>(whole.Reply[i]) == 255 && (verb == 252 || verb == 254));
    }
    return 0;
}
