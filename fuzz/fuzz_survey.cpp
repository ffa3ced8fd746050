// The model survey: 23 replies classified into a 71xx-series model, directly
// and through a probe's own initialisation over the line.
#include "FuzzLine.h"
#include "TFamily71xx.h"

namespace {
const uint8_t KnownFamilies[] = {0, 7, 8, 15, 16};

void RequireClassified(const TSerialProbe &p) {
    bool known = false;
    for (uint8_t f : KnownFamilies) known = known || p.DetectedFamily == f;
    fuzzline::Require(known);
    fuzzline::Require(p.ModelVariant <= 14);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    const uint8_t mode = in.Byte();
    const std::vector<std::string> lines = in.Lines();
    if (mode & 1) {
        TSerialProbe::SurveyReplies replies;
        for (std::size_t i = 0; i < replies.size() && i < lines.size(); ++i) replies[i] = lines[i];
        TSerialProbe p;
        p.ClassifyModel(replies);
        RequireClassified(p);
        fuzzline::Require(p.Model.Length() < 32);
    } else {
        fuzzline::OnLine<TFamily71xx> line;
        line.Feed(lines);
        const StatusCode s = line.P->Initialize();
        fuzzline::RequireStatus(s);
        RequireClassified(*line.P);
        if (s == Status::Ok)
            for (int g = 1; g < TFamily71xx::GroupSlots; ++g)
                fuzzline::Require(line.P->MaxRange[g] >= 1 && line.P->MaxRange[g] < TFamily71xx::RangeSlots);
    }
    return 0;
}
