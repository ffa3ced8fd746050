// Battery and temperature replies of every family that reads them: B and TC
// of the 71xx series and the 5800, BP and T of the 8310.
#include "FuzzLine.h"
#include "TFamily1960.h"
#include "TFamily5800.h"
#include "TFamily71xx.h"
#include "TFamily8310.h"
#include "TFamily8310D.h"

namespace {
template <class Probe>
void Run(fuzzline::Input &in) {
    fuzzline::OnLine<Probe> line;
    Probe &p = *line.P;
    const std::vector<std::string> lines = in.Lines();
    line.Feed(lines);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        fuzzline::RequireStatus(p.ReadBattery());
        fuzzline::Require(p.Battery.load() >= 0 && p.Battery.load() <= 100);
        fuzzline::RequireStatus(p.ReadTemperature());
    }
    float volts = 0;
    fuzzline::RequireStatus(p.SupplyVoltage(&volts));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    switch (in.Byte() % 5) {
        case 0:
            Run<TFamily71xx>(in);
            break;
        case 1:
            Run<TFamily1960>(in);
            break;
        case 2:
            Run<TFamily5800>(in);
            break;
        case 3:
            Run<TFamily8310>(in);
            break;
        default:
            Run<TFamily8310D>(in);
            break;
    }
    return 0;
}
