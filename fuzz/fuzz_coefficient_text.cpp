// The coefficient text: decoded into the table from a host's buffer of any
// declared length, read from the probe with "M", and compared field by field
// with a file's text while the prompt answers OK.
#include <climits>

#include "FuzzLine.h"
#include "TFamily5800.h"
#include "TFamily8310.h"

namespace {
template <class Probe>
void Run(fuzzline::Input &in) {
    fuzzline::OnLine<Probe> line;
    Probe &p = *line.P;
    const uint8_t mode = in.Byte();
    std::vector<std::string> lines = in.Lines();
    std::string text = lines.empty() ? std::string() : lines.front();
    // The buffer always ends in a terminator, so any declared length is one a
    // host could pass for it.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    const int sizes[] = {static_cast<int>(text.size()), static_cast<int>(text.size()) / 2, 0, -1, INT_MAX,
                         p.CoefficientLength};
    fuzzline::RequireStatus(p.UseFileCoefficients(buffer.data(), sizes[mode % 6]));
    for (int t = 0; t <= TSerialProbesSCommand::MaxTerms + 1; ++t)
        (void)p.Coefficient(t, 1 + (mode >> 3) % 2, 1 + (mode >> 4) % 4, 1 + (mode >> 6) % 3);

    // The rest answers the probe's side of the comparison.
    if (!lines.empty()) lines.erase(lines.begin());
    line.Feed(lines);
    fuzzline::RequireStatus(p.ReadProbeCoefficients(p.CoefficientLength, p.CoefficientTimeout));
    const StatusCode compared = p.CheckCoefficients(text);
    // The comparison reads the probe again: a read that fails is its answer.
    fuzzline::Require(compared == Status::Ok || compared == Status::CoefficientMismatch ||
                      compared == Status::NoResponse || compared == Status::BadResponse);
    fuzzline::RequireStatus(p.CheckCoefficients(p.LastReply.Get()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static const bool prompt = (TSerialProbesSCommand::SetPrompt(&fuzzline::AnswerOk), true);
    (void)prompt;
    fuzzline::Input in(data, size);
    if (in.Byte() & 1)
        Run<TFamily5800>(in);
    else
        Run<TFamily8310>(in);
    return 0;
}
