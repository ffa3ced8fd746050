// The exposure figures for a person: a block a point, then the spatial average.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Assessment.h"
#include "Decision.h"

namespace Exposure {

void WriteText(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
               const DecisionSetting &decision, const Conclusion &conclusion, std::FILE *out,
               const SurveyNotes &survey);

}  // namespace Exposure
