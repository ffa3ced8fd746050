// The exposure figures as CSV: a row a point, then one for the spatial average.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Assessment.h"
#include "Decision.h"

namespace Exposure {

void WriteCsv(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
              const DecisionSetting &decision, const Conclusion &conclusion, std::FILE *out, const SurveyNotes &survey);

}  // namespace Exposure
