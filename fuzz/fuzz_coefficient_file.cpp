// The coefficient file as a host names it: any bytes, read line by line into
// the probe's text form, then decoded into the table.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzLine.h"
#include "TFamily5800.h"
#include "TFamily8310.h"

namespace {
std::string FileName;

void RemoveFile() {
    if (!FileName.empty()) std::remove(FileName.c_str());
}

template <class Probe>
void Run() {
    fuzzline::OnLine<Probe> line;
    Probe &p = *line.P;
    std::string text = "unchanged";
    const StatusCode s = p.ReadCoefficientFile(FileName.c_str(), text);
    fuzzline::Require(s == Status::Ok || s == Status::CoefficientLength);
    fuzzline::Require(text.compare(0, 2, ":L") == 0);
    // A text of the right length may still be refused: a line that is no plain
    // decimal, or not one field wide, shifts or spoils the fields after it.
    fuzzline::Require(s != Status::Ok || static_cast<int>(text.size()) == p.CoefficientLength);
    fuzzline::RequireStatus(p.UseFileCoefficients(&text[0], static_cast<int>(text.size())));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char name[] = "/tmp/zel-fuzz-coefficients-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    FileName = name;
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE *file = std::fopen(FileName.c_str(), "wb");
    if (!file) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    if (data[0] & 1)
        Run<TFamily5800>();
    else
        Run<TFamily8310>();
    return 0;
}
