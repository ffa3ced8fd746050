// S frames of both widths: three hexadecimal readings of 3 digits (8310 and
// the laser-powered probes, 18 characters) or 4 digits (5800, 21 characters),
// three gain codes and the battery flag, converted through a coefficient
// table that is either a sound one or taken from the input.
#include "FuzzLine.h"
#include "TFamily5800.h"
#include "TFamily8310.h"
#include "TFamilyLaserTest.h"

namespace {
// Offset 0, multiplier 1, exponent 1 for every curve.
void SoundTable(TSerialProbesSCommand &p) {
    for (int s = 1; s <= TSerialProbesSCommand::Segments; ++s)
        for (int r = 1; r <= TSerialProbesSCommand::Ranges; ++r)
            for (int a = 1; a <= TSerialProbesSCommand::Axes; ++a) {
                p.Coefficients[2][s][r][a].store(1.0f);
                p.Coefficients[3][s][r][a].store(1.0f);
            }
}

template <class Probe>
void Run(fuzzline::Input &in) {
    fuzzline::OnLine<Probe> line;
    Probe &p = *line.P;
    const uint8_t mode = in.Byte();
    fuzzline::RequireStatus(p.SetUnits(1 + mode % 3));
    std::vector<std::string> lines = in.Lines();
    if ((mode & 0x10) && !lines.empty()) {
        std::string table = lines.front();
        lines.erase(lines.begin());
        fuzzline::RequireStatus(p.UseFileCoefficients(&table[0], static_cast<int>(table.size())));
    } else {
        SoundTable(p);
    }
    if (mode & 0x20) {
        // Factors as a frequency correction leaves them.
        p.AxisFactorX = 0.5f;
        p.AxisFactorY = 2.0f;
        p.AxisFactorZ = static_cast<float>(mode >> 6);
    }
    line.Feed(lines);
    fuzzline::RequireStatus(p.ReadField());
    for (const std::string &frame : lines) fuzzline::RequireStatus(p.DecodeSFrame(frame));
    int x = 0, y = 0, z = 0;
    p.Gain(&x, &y, &z);
    for (int g : {x, y, z}) fuzzline::Require(g >= 0 && g <= 0xFF);
    p.AnalogConverter(&x, &y, &z);
    const int32_t limit = (1 << (4 * p.Frame.Width)) - 1;
    for (int n : {x, y, z}) fuzzline::Require(n >= 0 && n <= limit);
    int rx = 0, ry = 0, rz = 0, automatic = 0;
    fuzzline::RequireStatus(p.QueryRange(&rx, &ry, &rz, &automatic));
    int axis = 0;
    fuzzline::RequireStatus(p.FindPeakedAxis(&axis));
    fuzzline::Require(axis >= 1 && axis <= 3);
    float field = 0;
    fuzzline::RequireStatus(p.CalculateField(x, 0x10, 1 + mode % 3, &field));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    switch (in.Byte() % 3) {
        case 0:
            Run<TFamily8310>(in);
            break;
        case 1:
            Run<TFamily5800>(in);
            break;
        default:
            Run<TFamilyLaserTest>(in);
            break;
    }
    return 0;
}
