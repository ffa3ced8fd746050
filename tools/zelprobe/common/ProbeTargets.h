// The probes a command names, from its options.
#pragma once
#include <string>
#include <vector>

#include "Context.h"

// A probe a command names: its model label and its connection.
struct ProbeTarget {
    std::string Model, Connection;
};
// One probe per --connection (all of --model), then one per --probe
// LABEL@CONNECTION; with neither, the common options' one probe. False, with
// the reason, for a malformed --probe or a connection named twice.
bool ProbeTargets(const Context &c, std::vector<ProbeTarget> &targets, std::string &error);
