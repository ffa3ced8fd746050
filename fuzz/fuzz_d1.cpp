// D1 of the 5800 probes that calibrate themselves: one combined value, and
// on the D variant the tag of the units it is in.
#include <cstring>

#include "FuzzLine.h"
#include "TFamily5800C.h"
#include "TFamily5800D.h"

namespace {
template <class Probe>
Probe &Read(fuzzline::OnLine<Probe> &line, fuzzline::Input &in) {
    const std::vector<std::string> lines = in.Lines();
    line.Feed(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) fuzzline::RequireStatus(line.P->ReadField());
    return *line.P;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    if (in.Byte() & 1) {
        fuzzline::OnLine<TFamily5800D> line;
        TFamily5800D &p = Read(line, in);
        fuzzline::Require(std::strlen(p.UnitsTag) <= 3);
        // The units text is one of the table's, or none for a tag it lacks.
        const std::string units = p.UnitsText.Get();
        bool known = units.empty();
        for (std::size_t i = 0; i < TFamily5800D::UnitsTagCount; ++i)
            known = known || units == TFamily5800D::UnitsTextOfTag(TFamily5800D::UnitsTags[i].Tag);
        fuzzline::Require(known);
    } else {
        fuzzline::OnLine<TFamily5800C> line;
        Read(line, in);
        fuzzline::Require(line.P->UnitsText.Get() == "%");
    }
    return 0;
}
