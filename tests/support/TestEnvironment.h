// Setting an environment variable for the code under test, on both
// platforms (the Windows runtime has no setenv).
#pragma once
#include <cstdlib>

inline void SetEnvironment(const char *name, const char *value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}
