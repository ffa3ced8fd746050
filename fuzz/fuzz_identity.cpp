// The identification reply to "I": model, firmware, serial number and
// calibration date at fixed positions.
#include "FuzzLine.h"
#include "TSerialProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzzline::Input in(data, size);
    const uint8_t timeout = in.Byte();
    fuzzline::Input asLines = in;
    const std::string text = in.Rest();
    {
        TSerialProbe p;
        fuzzline::RequireStatus(p.ParseIdentity(text));
        fuzzline::Require(p.SerialNumber.Length() == 8);
        fuzzline::Require(p.Firmware.Length() == 10);
        fuzzline::Require(p.CalibrationDate.Length() <= 11);
        fuzzline::Require(p.DetectedFamily == 3 || p.DetectedFamily == 13 || p.DetectedFamily == 14);
    }
    fuzzline::OnLine<TSerialProbe> line;
    const std::vector<std::string> lines = asLines.Lines();
    line.Feed(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) fuzzline::RequireStatus(line.P->ReadIdentity(timeout));
    return 0;
}
