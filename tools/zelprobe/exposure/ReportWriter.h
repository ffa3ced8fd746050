// The exposure figures as a self-contained printable HTML page: the settings,
// a section a point with a plot of its field, the spatial average.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Assessment.h"
#include "Decision.h"

namespace Exposure {

// logs: the files given, in order. The page opens with the conclusion.
void WriteReport(std::FILE *out, const ExposureSetting &setting, const std::vector<Figures> &all,
                 const Spatial &spatial, const std::vector<std::string> &logs, const DecisionSetting &decision,
                 const Conclusion &conclusion, const SurveyNotes &survey);

}  // namespace Exposure
