#include "Status.h"

#include <cstdio>

#include "Context.h"
#include "ZELProbe.h"

bool Usable(int status) {
    return status == 0 || status == 10 || status == 26 || status == 27 || status == 30;
}

std::string Describe(int status) {
    char text[128];
    ZEL_GetErrorDescription(status, text, sizeof text);
    return text;
}

std::string StatusText(int status) {
    std::string t = Describe(status);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n')) t.pop_back();
    return t;
}

int ReportStatus(const char *what, int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "zelprobe: %s: %s\n", what, Describe(status).c_str());
    return ExitStatus;
}
