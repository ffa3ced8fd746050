/*
 * Builds the list of probes to read from the command line and refuses a list in which two probes
 * share a connection.
 */
#include "ProbeTargets.h"

bool ProbeTargets(const Context &c, std::vector<ProbeTarget> &targets, std::string &error) {
    for (const std::string &connection : c.Args.GetAll("connection")) targets.push_back({c.Model, connection});
    for (const std::string &pair : c.Args.GetAll("probe")) {
        // The first '@' splits the pair, so "A@B@C" gives label "A" and connection "B@C".
        const std::string::size_type at = pair.find('@');
        if (at == std::string::npos || at == 0 || at + 1 == pair.size()) {
            error = "--probe needs LABEL@CONNECTION, not \"" + pair + "\"";
            return false;
        }
        targets.push_back({pair.substr(0, at), pair.substr(at + 1)});
    }
    // This function only appends, so the fallback depends on the caller passing an empty vector.
    if (targets.empty()) targets.push_back({c.Model, c.Connection});
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (targets[i].Connection == targets[j].Connection) {
                error = "connection " + targets[i].Connection + " is named twice";
                return false;
            }
    return true;
}
