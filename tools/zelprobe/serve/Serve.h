// `zelprobe serve`: the live monitor in the browser.
#pragma once
#include <string>
#include <vector>

#include "Monitor.h"
#include "ServeCommand.h"

// The probes a command names: every --probe LABEL@CONNECTION in order, else
// --model on each --connection given, else the one of the defaults. False
// with a reason on a bad entry.
bool ProbeList(const Context &c, std::vector<ProbeEntry> &probes, std::string &error);
