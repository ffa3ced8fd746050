// The QL2400's replies: identification, range and the ':D' reading of the
// combined field or a selected axis.
#include "FuzzLine.h"
#include "TFamily2400.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    const uint8_t mode = in.Byte();
    const int mask = static_cast<int8_t>(in.Byte());
    fuzzline::OnLine<TFamily2400> line;
    TFamily2400 &p = *line.P;
    const StatusCode enabled = p.AxisEnable(mask);
    fuzzline::Require(enabled == Status::Ok || enabled == Status::InvalidParameter);
    fuzzline::Require(TFamily2400::ReadCommandFor(p.AxisMode.load()) != nullptr);
    const std::vector<std::string> lines = in.Lines();
    line.Feed(lines);
    if (mode & 1) fuzzline::RequireStatus(p.Initialize());
    if (mode & 2) fuzzline::RequireStatus(p.SetRange(static_cast<int8_t>(mode) >> 2));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        fuzzline::RequireStatus(p.ReadField());
        // A single-axis reading leaves the other axes at zero.
        const int32_t m = p.AxisMode.load();
        if (m != 7) {
            if (m != 4) fuzzline::Require(p.FieldX.load() == 0.0f);
            if (m != 2) fuzzline::Require(p.FieldY.load() == 0.0f);
            if (m != 1) fuzzline::Require(p.FieldZ.load() == 0.0f);
        }
    }
    return 0;
}
