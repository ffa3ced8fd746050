// The CSV file of `read --csv FILE`: created (or emptied) when opened, the
// columns of read --csv, readings that came with values only, in rounds.
#pragma once
#include <cstdio>
#include <string>

#include "../acquire/Sink.h"
#include "RoundOrder.h"

namespace Acquire {

class CsvSink : public Sink {
public:
    CsvSink(std::string path, std::size_t probes, std::uint64_t count);
    ~CsvSink() override;

    std::string Name() const override { return Path; }
    bool Open(const Session &session, std::string &error) override;
    Result Write(const Record &record) override;
    void Close() override;
    std::string Problem() const override { return "write error"; }

private:
    bool Put(const Record &r);

    std::string Path;
    bool Many;
    RoundOrder Order;
    std::FILE *File = nullptr;
    bool HeaderDone = false;
    bool Exposure = false;
};

}  // namespace Acquire
