// Options that several commands take, defined once: a command's table names
// them with Shared("count") beside its own.
#pragma once
#include <initializer_list>
#include <vector>

#include "Options.h"

// The common options every command takes.
const std::vector<OptionInfo> &CommonOptions();
// One shared option by name; an unknown name is a programming error and
// gives an option with that name and no help. With a default, its help
// ends with that command's own "(default ...)".
OptionInfo Shared(const char *name);
OptionInfo Shared(const char *name, const char *defaultText);
// A command's table from runs of options, its own and shared ones, in order.
std::vector<OptionInfo> Joined(std::initializer_list<std::vector<OptionInfo>> runs);
