// The points of a survey read from its logs, streaming: a point is a probe in
// its folder (the probe column's name, else the log's own name), so one probe
// carried to two places and logged in two folders is two points. A point's
// daily files are taken in the order of their times.
#pragma once
#include <string>
#include <vector>

#include "Assessment.h"

namespace Exposure {

// Every point of the logs, in the order they first appear in the logs as
// given, named uniquely (the folder is added where a name repeats). plot:
// keep the report's plot columns. notes: what was read otherwise than its
// lines say (an incomplete last line left unread). False with one sentence
// (exit 3).
bool AssessSurvey(const ExposureSetting &setting, const std::vector<std::string> &logs, bool plot,
                  std::vector<Figures> &points, std::vector<std::string> &notes, std::string &error);

// A path without its "." parts and repeated separators: "./logs//a.csv" is
// "logs/a.csv". Nothing else is resolved (".." may pass a link).
std::string NormalPath(const std::string &path);

// The folder a log lies in, as given: "survey/north" of
// "survey/north/2026-03-01.csv", "." for a bare name.
std::string FolderOf(const std::string &path);

}  // namespace Exposure
