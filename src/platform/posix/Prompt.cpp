#include "../Prompt.h"

#include <cstdio>

namespace Platform {

// A library must not block a headless host on a terminal: report and go on.
bool DefaultConfirm(const char *caption, const char *text) {
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return true;
}

}  // namespace Platform
