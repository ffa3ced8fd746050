// The exposure figures as one JSON object, with the --fail-above verdict.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Assessment.h"

namespace Exposure {

void WriteJson(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
               double failAbove, bool failed, std::FILE *out);

}  // namespace Exposure
