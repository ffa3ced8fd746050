// The detector's exchanges: the laser echo, the null echo and the probe
// list, then the survey or the identity of whatever answered.
#include "FuzzLine.h"
#include "TProbeDetector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    const uint8_t family = in.Byte() % 4;
    fuzzline::OnLine<TProbeDetector> line;
    line.P->CreationFamily = family;
    line.Feed(in.Lines());
    fuzzline::RequireStatus(line.P->Initialize());
    const uint8_t f = line.P->DetectedFamily;
    fuzzline::Require(f == 0 || f == 3 || f == 7 || f == 8 || f == 9 || f == 13 || f == 14 || f == 15 || f == 16);
    return 0;
}
