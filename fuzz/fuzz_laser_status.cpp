// The laser-powered probes' status reply to "s": supply voltage, probe and
// laser temperature and laser current as hexadecimal fields.
#include <cmath>

#include "FuzzLine.h"
#include "TFamilyLaserD.h"
#include "TFamilyLaserHS.h"
#include "TFamilyLaserTest.h"

namespace {
template <class Probe>
void Run(fuzzline::Input &in) {
    fuzzline::OnLine<Probe> line;
    Probe &p = *line.P;
    const std::vector<std::string> lines = in.Lines();
    line.Feed(lines);
    for (std::size_t i = 0; i < lines.size(); i += 3) {
        fuzzline::RequireStatus(p.ReadStatus());
        fuzzline::RequireStatus(p.ReadBattery());
        fuzzline::Require(p.Battery.load() == 100);
        fuzzline::RequireStatus(p.ReadTemperature());
    }
    float value = 0;
    fuzzline::RequireStatus(p.LaserCurrent(&value));
    fuzzline::Require(std::isfinite(value));
    fuzzline::RequireStatus(p.LaserTemperature(&value));
    fuzzline::Require(value >= 0.0f);
    fuzzline::RequireStatus(p.SupplyVoltage(&value));
    fuzzline::Require(value >= 0.0f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    switch (in.Byte() % 3) {
        case 0:
            Run<TFamilyLaserTest>(in);
            break;
        case 1:
            Run<TFamilyLaserHS>(in);
            break;
        default:
            Run<TFamilyLaserD>(in);
            break;
    }
    return 0;
}
