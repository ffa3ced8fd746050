// The blocking OK/Cancel confirmation of the coefficient comparison.
#pragma once

namespace Platform {

// The default prompt of the platform; true for OK.
bool DefaultConfirm(const char *caption, const char *text);

}  // namespace Platform
