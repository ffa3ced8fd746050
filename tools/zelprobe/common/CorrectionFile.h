// Frequency-correction rows from a CSV file, for read and correction.
#pragma once
#include <string>
#include <vector>

#include "ZELProbe.h"

// Rows "freq,fx,fy,fz"; blank lines and # comments are skipped, and a first
// line that does not start with a number is taken as a header. False with
// the file and line in error.
bool LoadCorrectionFile(const std::string &path, std::vector<ZEL_CorrectionDataStruct> &rows, std::string &error);
