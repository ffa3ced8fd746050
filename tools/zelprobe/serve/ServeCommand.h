// How `zelprobe serve` joins the command line: its options and its entry in
// the command list, available whether or not the monitor is built in.
#pragma once
#include <vector>

#include "../Commands.h"

// The command line's options followed by those only serve takes that the
// list does not hold yet.
std::vector<OptionInfo> WithServeOptions(const std::vector<OptionInfo> &options);
Command ServeCommand();

int RunServe(Context &c);
