// `zelprobe exposure LOG.csv...`: time-averaged fields of logged readings as
// a percentage of an exposure standard's reference levels.
#pragma once
#include <vector>

#include "../Commands.h"

// The command line's options followed by those only exposure takes.
std::vector<OptionInfo> WithExposureOptions(const std::vector<OptionInfo> &options);
Command ExposureCommand();
