/*
 * Reads correction rows from a comma-separated file, line by line, and appends them to the
 * caller's vector. The vector is not cleared first, and rows read before an error stay in it, so
 * the result must be checked before the rows are used.
 */
#include "CorrectionFile.h"

#include <fstream>

#include "Options.h"
#include "Text.h"

bool LoadCorrectionFile(const std::string &path, std::vector<ZEL_CorrectionDataStruct> &rows, std::string &error) {
    // Binary mode leaves the \r of a CRLF line in place on Windows too, so it reaches Trim.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    std::string line;
    int number = 0;
    bool first = true;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::string::size_type start = 0;
        // Empty fields are kept: "100,1,,1" gives four fields and "100,1,1,1," gives five, which
        // is refused.
        for (;;) {
            std::string::size_type comma = line.find(',', start);
            fields.push_back(Trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        double v[4];
        bool numeric = fields.size() == 4;
        for (std::size_t i = 0; numeric && i < 4; ++i) numeric = ParseDouble(fields[i], v[i]);
        if (!numeric) {
            double ignored;
            // Only the first line with content can be a header, and only if its first field is no
            // number. "freq,fx,fy,fz" is skipped, while "100,a,b,c" is an error even there.
            if (first && !fields.empty() && !ParseDouble(fields[0], ignored)) {
                first = false;
                continue;
            }
            error = path + ":" + std::to_string(number) + ": expected four numbers freq,fx,fy,fz";
            return false;
        }
        first = false;
        rows.push_back(
            {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])});
    }
    // The normal end of the file also stops getline, so bad() is needed to tell a real read error
    // from it.
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    return true;
}
