// The 24-character frame of the 1975 and 1960 single-axis probes, with their
// fifth range.
#include "FuzzLine.h"
#include "TFamily1960.h"
#include "TFamily1975.h"

namespace {
template <class Probe>
void Run(fuzzline::Input &in, uint8_t variant) {
    fuzzline::OnLine<Probe> line;
    Probe &p = *line.P;
    p.ModelVariant = variant;
    p.SetupModel();
    const uint8_t mode = in.Byte();
    const int fixed = mode % 7;  // 0 automatic, 1..5 fixed, 6 refused
    line.Feed(in.Lines());
    if (fixed != 0) fuzzline::RequireStatus(p.SetRange(fixed));
    fuzzline::RequireStatus(p.ReadField());
    for (const auto &range : p.CurrentRange) {
        const int32_t r = range.load();
        fuzzline::Require(r >= 0 && r < TFamily71xx::RangeSlots);
    }
    fuzzline::RequireStatus(p.ReadBattery());
    fuzzline::Require(p.Battery.load() >= 0 && p.Battery.load() <= 100);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    if (in.Byte() & 1)
        Run<TFamily1960>(in, 1);
    else
        Run<TFamily1975>(in, 2);
    return 0;
}
