#include <windows.h>

#include "../Prompt.h"

namespace Platform {

bool DefaultConfirm(const char *caption, const char *text) {
    return MessageBoxA(nullptr, text, caption, MB_OKCANCEL) == IDOK;
}

}  // namespace Platform
