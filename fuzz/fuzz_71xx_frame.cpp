// The 18-character data frame of the three-axis and single 71xx probes: a
// whole reading with its range steps, and the frame decoder on lines of any
// length.
#include "FuzzLine.h"
#include "TFamily71xx.h"
#include "TFamilySingle.h"

namespace {
const uint8_t Variants[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, TFamily71xx::Variant7106};

void RequireSane(const TFamily71xx &p) {
    for (const auto &range : p.CurrentRange) {
        const int32_t r = range.load();
        fuzzline::Require(r >= 0 && r < TFamily71xx::RangeSlots);
    }
    fuzzline::Require(p.UnitGroup >= 1 && p.UnitGroup < TFamily71xx::GroupSlots);
    fuzzline::Require(p.UnitsTag[3] == 0);
    const int32_t target = p.AutoRangeTarget.load();
    fuzzline::Require(target >= 0 && target < TFamily71xx::RangeSlots);
}

template <class Probe>
void Run(fuzzline::Input &in, uint8_t variant) {
    fuzzline::OnLine<Probe> line;
    Probe &p = *line.P;
    p.ModelVariant = variant;
    p.SetupModel();
    const uint8_t mode = in.Byte();
    const uint8_t ranges = in.Byte();
    p.Range.store(static_cast<uint8_t>((mode & 1) ? 1 + (mode >> 1) % 4 : 0));
    p.AxisMask.store((mode >> 3) & 7);
    for (int i = 0; i < 4; ++i) p.CurrentRange[i].store(1 + (ranges >> (2 * i)) % 4);
    const std::vector<std::string> lines = in.Lines();
    line.Feed(lines);

    fuzzline::RequireStatus(p.ReadField());
    RequireSane(p);
    // The decoder alone, on frames that never passed the length check.
    int index = mode >> 6;
    for (const std::string &frame : lines) {
        const int asked = p.ParseFieldReply(frame, index);
        fuzzline::Require(asked == 0 || asked == 1);
        RequireSane(p);
        index = (index + 1) % 4;
    }
    int x = 0, y = 0, z = 0;
    p.AnalogConverter(&x, &y, &z);
    p.Gain(&x, &y, &z);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    const uint8_t choice = in.Byte();
    const uint8_t variant = Variants[(choice & 0x7F) % sizeof Variants];
    if (choice & 0x80)
        Run<TFamilySingle>(in, variant);
    else
        Run<TFamily71xx>(in, variant);
    return 0;
}
