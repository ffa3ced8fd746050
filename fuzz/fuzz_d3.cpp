// D3: three calibrated values the probe reports itself, with the host's
// frequency factors and units applied.
#include "FuzzLine.h"
#include "TFamily8310D.h"
#include "TFamilyLaserD.h"

namespace {
template <class Probe>
void Run(fuzzline::Input &in) {
    fuzzline::OnLine<Probe> line;
    Probe &p = *line.P;
    const uint8_t mode = in.Byte();
    fuzzline::RequireStatus(p.SetUnits(1 + mode % 3));
    if (mode & 4) {
        // Set directly: loading through the export writes a file as well.
        const CorrectionDataStruct rows[2] = {{10.0f, 0.25f, 4.0f, 1.0f}, {20.0f, 1.0f, 1.0f, 1.0f}};
        p.CorrectionData.assign(rows, rows + 2);
        fuzzline::RequireStatus(p.CorrectionFrequency(static_cast<float>(mode >> 3)));
    }
    const std::vector<std::string> lines = in.Lines();
    line.Feed(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        fuzzline::RequireStatus(p.ReadField());
        int axis = 0;
        fuzzline::RequireStatus(p.FindPeakedAxis(&axis));
        fuzzline::Require(axis >= 1 && axis <= 3);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    if (in.Byte() & 1)
        Run<TFamilyLaserD>(in);
    else
        Run<TFamily8310D>(in);
    return 0;
}
