// The CSV file of `read --csv FILE`: created (or emptied) when opened, the
// columns of read --csv, readings that came with values only, in rounds;
// each probe's instrument record in FILE.instruments.jsonl beside it (a run
// of read creates each probe once: the probe column, or the one record,
// names a row's instrument).
#pragma once
#include <cstdio>
#include <string>

#include "../acquire/Sink.h"
#include "InstrumentLog.h"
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
    std::string Problem() const override { return Why; }

private:
    bool Put(const Record &r);

    std::string Path;
    bool Many;
    RoundOrder Order;
    std::FILE *File = nullptr;
    bool HeaderDone = false;
    bool Exposure = false;
    InstrumentLog Instruments;
    std::string Why = "write error";
};

}  // namespace Acquire
