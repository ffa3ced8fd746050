// zelprobe: a command-line host of the library, on its public header only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZELProbe.h"

namespace {
int Fail(int status) {
    char text[128];
    ZEL_GetErrorDescription(status, text, sizeof text);
    std::fprintf(stderr, "zelprobe: %s\n", text);
    return 2;
}
}  // namespace

int main(int argc, char **argv) {
    std::string model = "Virtual", connection = "SIMULATED";
    int count = 1;
    if (argc < 2 || std::strcmp(argv[1], "read") != 0) {
        std::fprintf(stderr, "usage: zelprobe read [--model LABEL] [--connection TEXT] [--count N]\n");
        return 64;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--model")) model = argv[i + 1];
        else if (!std::strcmp(argv[i], "--connection")) connection = argv[i + 1];
        else if (!std::strcmp(argv[i], "--count")) count = std::atoi(argv[i + 1]);
    }
    ProbeHandle probe = nullptr;
    int s = ZEL_CreateProbe("zelprobe", &probe, connection.c_str(), model.c_str());
    if (s != 0) return Fail(s);
    char units[32];
    ZEL_GetUnitsString(probe, units, sizeof units);
    for (int i = 0; i < count; ++i) {
        float x, y, z, c;
        s = ZEL_ReadFieldSynchronous(probe, &x, &y, &z, &c);
        if (s != 0) {
            ZEL_RemoveProbe(probe);
            return Fail(s);
        }
        std::printf("X %.3f  Y %.3f  Z %.3f  combined %.3f %s\n", x, y, z, c, units);
    }
    ZEL_RemoveProbe(probe);
    return 0;
}
