// The rows of `read`: its CSV (the columns of read --csv) and its lines for
// a person, shared by the terminal and the CSV file.
#pragma once
#include <string>

#include "../acquire/Record.h"

namespace Acquire {

// "time,elapsed_s[,probe],x,y,z,combined,units,status[,average,percent,coverage]\n"
// (the last three with exposure figures: the average in the row's units)
std::string ReadCsvHeader(bool withProbe, bool exposure = false);
std::string ReadCsvRow(const Record &r, bool withProbe, bool exposure = false);
// ",average,percent,coverage" of a reading: empty fields without figures.
std::string ExposureFields(const Record &r);
// "[CONN  ]X 1.000  Y 2.000  Z 3.000  combined 3.742 V/m[  average 3.1 V/m 7.5 %][  (condition)]"
std::string ReadLine(const Record &r, bool withProbe);

}  // namespace Acquire
