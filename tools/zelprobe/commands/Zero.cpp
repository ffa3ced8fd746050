#include <cstdio>

#include "../common/ProbeSession.h"
#include "Command.h"

namespace {

int RunZero(Context &c) {
    ProbeSession p;
    int code = ExitOk;
    if (!p.Open(c, code)) return code;
    int s = ZEL_ZeroProbe(p.Handle);
    if (s != 0) return ReportStatus("zeroing the probe", s);
    std::printf("zeroed\n");
    return ExitOk;
}

}  // namespace

Command ZeroCommand() {
    return {"zero", "", "zero the probe", {}, "Runs the probe's zeroing.", RunZero};
}
