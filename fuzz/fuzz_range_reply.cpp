// Range replies: ":R" and a digit from the 71xx series and the long-frame
// probes, and the S-command probes' gain commands.
#include "FuzzLine.h"
#include "TFamily1975.h"
#include "TFamily71xx.h"
#include "TFamily8310.h"

namespace {
template <class Probe>
void RequireRanges(const Probe &p) {
    for (const auto &range : p.CurrentRange) {
        const int32_t r = range.load();
        fuzzline::Require(r >= 0 && r < TFamily71xx::RangeSlots);
    }
}

template <class Probe>
void Run71xx(fuzzline::Input &in) {
    fuzzline::OnLine<Probe> line;
    Probe &p = *line.P;
    p.ModelVariant = 1 + in.Byte() % 14;
    p.SetupModel();
    const int asked = static_cast<int8_t>(in.Byte());
    int index = in.Byte() % 6 - 1;  // -1..4: outside 0..3 is ignored
    const std::vector<std::string> lines = in.Lines();
    line.Feed(lines);
    fuzzline::RequireStatus(p.SetRange(asked));
    RequireRanges(p);
    for (const std::string &reply : lines) {
        p.ParseRangeReply(reply, index);
        RequireRanges(p);
        index = (index + 2) % 6 - 1;
    }
    int x = 0, y = 0, z = 0, automatic = 0;
    fuzzline::RequireStatus(p.QueryRange(&x, &y, &z, &automatic));
}

void RunSCommand(fuzzline::Input &in) {
    fuzzline::OnLine<TFamily8310> line;
    const int asked = static_cast<int8_t>(in.Byte());
    const std::vector<std::string> lines = in.Lines();
    line.Feed(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) fuzzline::RequireStatus(line.P->SetRange(asked + static_cast<int>(i)));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    switch (in.Byte() % 3) {
        case 0:
            Run71xx<TFamily71xx>(in);
            break;
        case 1:
            Run71xx<TFamily1975>(in);
            break;
        default:
            RunSCommand(in);
            break;
    }
    return 0;
}
