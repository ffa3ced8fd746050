#include <cstdio>
#include <string>
#include <vector>

#include "../common/CorrectionFile.h"
#include "../common/ProbeSession.h"
#include "../common/SharedOptions.h"
#include "../common/Text.h"
#include "Command.h"

namespace {

int RunCorrection(Context &c) {
    const ParsedArgs &a = c.Args;
    if (a.Words.size() != 2) return UsageError("correction needs the FILE of rows freq,fx,fy,fz");
    double frequency = 0;
    if (a.Has("frequency") && !ParseDouble(a.Get("frequency", ""), frequency))
        return UsageError("--frequency needs a number in the unit of the file");
    std::vector<ZEL_CorrectionDataStruct> rows;
    std::string error;
    if (!LoadCorrectionFile(a.Words[1], rows, error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return ExitFile;
    }
    ProbeSession p;
    int code = ExitOk;
    if (!p.Open(c, code)) return code;
    int s = ZEL_LoadCorrectionFactors(p.Handle, rows.empty() ? nullptr : rows.data(), static_cast<int>(rows.size()));
    if (s != 0) return ReportStatus("loading the correction factors", s);
    std::printf("loaded %zu rows (the sorted table is in SORTED.txt)\n", rows.size());
    if (a.Has("frequency")) {
        s = ZEL_CorrectionFrequency(p.Handle, static_cast<float>(frequency));
        if (s != 0) return ReportStatus("choosing the correction frequency", s);
        std::printf("frequency %s lies within the table\n", Number(frequency, "%g").c_str());
    }
    return ExitOk;
}

}  // namespace

Command CorrectionCommand() {
    return {"correction",
            "FILE",
            "load frequency-correction rows from a CSV file",
            {Shared("frequency")},
            "Rows are freq,fx,fy,fz; blank lines, # comments and a header row are skipped.\n"
            "The library sorts them and writes SORTED.txt in the current directory. With\n"
            "--frequency F it also chooses the factors for F. To read corrected fields use\n"
            "`zelprobe read --correction FILE --frequency F`.",
            RunCorrection};
}
