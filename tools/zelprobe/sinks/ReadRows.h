// The rows of `read`: its CSV (the columns of read --csv) and its lines for
// a person, shared by the terminal and the CSV file.
#pragma once
#include <string>

#include "../acquire/Record.h"

namespace Acquire {

// "time,elapsed_s[,probe],x,y,z,combined,units,status\n"
std::string ReadCsvHeader(bool withProbe);
std::string ReadCsvRow(const Record &r, bool withProbe);
// "[CONN  ]X 1.000  Y 2.000  Z 3.000  combined 3.742 V/m[  (condition)]"
std::string ReadLine(const Record &r, bool withProbe);

}  // namespace Acquire
