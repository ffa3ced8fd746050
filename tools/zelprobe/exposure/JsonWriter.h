// The exposure figures as one JSON object, with the --fail-above verdict.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Assessment.h"
#include "Decision.h"

namespace Exposure {

void WriteJson(const ExposureSetting &setting, const std::vector<Figures> &all, const Spatial &spatial,
               const DecisionSetting &decision, const Conclusion &conclusion, std::FILE *out,
               const SurveyNotes &survey);

}  // namespace Exposure
