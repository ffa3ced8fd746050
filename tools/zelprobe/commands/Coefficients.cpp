#include <cstdio>
#include <string>

#include "../common/ProbeSession.h"
#include "../host/Host.h"
#include "Command.h"

namespace {

bool AssumeYes = false;

// The library joins the probe's and the file's value with a bare CR, which a
// terminal would print over one another: each part gets a line of its own.
std::string OnLines(const std::string &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            out += "\n  ";
        else
            out += text[i];
    }
    return out;
}

int ZEL_CALL AskUser(const char *caption, const char *text) {
    std::fprintf(stderr, "%s:\n  %s\n", Host::DisplayText(caption ? caption : "").c_str(),
                 Host::DisplayText(OnLines(text ? text : "")).c_str());
    if (AssumeYes || !Host::IsTerminal(stdin)) return 1;
    std::fprintf(stderr, "Go on comparing? [Y/n] ");
    char answer[16] = "";
    if (!std::fgets(answer, sizeof answer, stdin)) return 1;
    return (answer[0] == 'n' || answer[0] == 'N') ? 0 : 1;
}

int RunCoefficients(Context &c) {
    const ParsedArgs &a = c.Args;
    if (a.Words.size() != 3) return UsageError("coefficients needs use|write|check and a FILE");
    const std::string &action = a.Words[1], &file = a.Words[2];
    int(ZEL_CALL * call)(ProbeHandle, const char *) = nullptr;
    const char *what = nullptr, *done = nullptr;
    if (action == "use") {
        call = ZEL_UseFileCoefficients;
        what = "using the file's coefficients";
        done = "the library now calibrates with the file's coefficients (for this run)";
    } else if (action == "write") {
        call = ZEL_WriteCoefficientsToProbe;
        what = "writing the coefficients to the probe";
        done = "written to the probe";
    } else if (action == "check") {
        call = ZEL_AreCoefficientsLoadedCorrectly;
        what = "comparing the probe's coefficients with the file";
        done = "the probe holds the file's coefficients";
    } else {
        return UsageError("coefficients needs use, write or check, not \"" + action + "\"");
    }
    AssumeYes = a.Has("yes");
    ZELX_SetPromptHandler(AskUser);
    ProbeSession p;
    int code = ExitOk;
    if (!p.Open(c, code)) return code;
    int s = call(p.Handle, file.c_str());
    p.Close();
    ZELX_SetPromptHandler(nullptr);
    if (s != 0) return ReportStatus(what, s);
    std::printf("%s\n", done);
    return ExitOk;
}

}  // namespace

Command CoefficientsCommand() {
    return {"coefficients",
            "use|write|check FILE",
            "load, write or compare a coefficient file",
            {{"yes", nullptr, "answer every comparison prompt with OK"}},
            "use    calibrate with the file's coefficients in the library (this run only)\n"
            "write  write the file's coefficients into the probe\n"
            "check  compare the probe's coefficients with the file; each mismatch shows the\n"
            "       probe's and the file's value on lines of their own and asks whether to\n"
            "       go on (on a terminal; --yes or no terminal answers OK)\n\n"
            "FILE holds one coefficient per line, as a plain decimal of at most 7 characters\n"
            "(8 with a minus sign), blank lines skipped: 72 lines for the 8310 families\n"
            "(QV-8310 ZEL-CAL and the other QV-8310 and Laser labels), 96 for QV-5800 ZEL-CAL;\n"
            "other families keep no coefficients (Error# 28). Another count is Error# 25.\n"
            "examples/coefficients-8310.txt is a sample for the 8310 (the coefficients the\n"
            "emulator's 8310CAL holds).",
            RunCoefficients};
}
