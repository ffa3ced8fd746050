#include <cstdio>
#include <string>

#include "../common/ProbeSession.h"
#include "Command.h"

namespace {

int RunRaw(Context &c) {
    const ParsedArgs &a = c.Args;
    if (a.Words.size() != 2) return UsageError("raw needs one TEXT to send");
    std::string text, error;
    if (!Unescape(a.Words[1], text, error)) return UsageError(error);
    int timeout = 1000, lines = 1;
    if (a.Has("timeout") && (!ParseInt(a.Get("timeout", ""), timeout) || timeout < 0))
        return UsageError("--timeout needs milliseconds");
    if (a.Has("lines") && (!ParseInt(a.Get("lines", ""), lines) || lines < 0))
        return UsageError("--lines needs a whole number");
    if (a.Has("no-reply")) lines = 0;

    ProbeSession p;
    int code = ExitOk;
    if (!p.Open(c, code)) return code;
    ZEL_WriteString(p.Handle, text.c_str());
    for (int i = 0; i < lines; ++i) {
        char reply[1024];
        int s = ZEL_ReadStringSynchronous(p.Handle, reply, sizeof reply, timeout);
        if (s != 0) return ReportStatus(i == 0 ? "waiting for the reply" : "waiting for a further reply line", s);
        std::printf("%s\n", Escape(reply).c_str());
    }
    return ExitOk;
}

}  // namespace

Command RawCommand() {
    return {"raw",
            "TEXT",
            "send TEXT on the probe's line and print the reply",
            {{"timeout", "MS", "how long to wait for each reply line (default 1000)"},
             {"lines", "N", "number of reply lines to wait for (default 1)"},
             {"no-reply", nullptr, "send only, wait for nothing"}},
            "TEXT goes out unchanged, so add the terminator yourself: \\r, \\n, \\t, \\\\ and \\xHH are\n"
            "understood. The text Null goes out as the two bytes 00 0D. Replies are printed one\n"
            "per line, non-printable bytes as \\xHH. Use a \"ComPort ...\" label for a bare line:\n"
            "  zelprobe raw 'I\\r' --model \"ComPort 9600,o,7,1\" --connection COM1",
            RunRaw};
}
