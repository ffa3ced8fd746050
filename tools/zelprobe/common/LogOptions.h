// The log files' options, shared by `log` (--dir) and `serve` (--log).
#pragma once
#include <string>

#include "../sinks/LogSink.h"
#include "Options.h"

// The folder from dirOption, --sync. False with the reason.
bool ParseLogSettings(const ParsedArgs &a, const char *dirOption, Acquire::LogSettings &settings, std::string &error);
