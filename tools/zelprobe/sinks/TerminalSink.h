// The terminal of `read`: a line per reading, one live line that is
// rewritten, CSV on stdout, or nothing; a reading that failed is reported on
// stderr with the library's text. Rows come in rounds (RoundOrder).
#pragma once
#include <memory>
#include <vector>

#include "../acquire/Sink.h"
#include "RoundOrder.h"

namespace Acquire {

class TerminalSink : public Sink {
public:
    enum class Format { Lines, Live, Csv, None };
    TerminalSink(Format format, std::size_t probes, std::uint64_t count);

    std::string Name() const override { return "terminal"; }
    bool Open(const Session &session, std::string &error) override;
    Result Write(const Record &record) override;
    void Close() override;

private:
    void Show(const Record &r);

    Format Shape;
    bool Many;
    RoundOrder Order;
    bool HeaderDone = false;
    bool Exposure = false;
    std::size_t LiveWidth = 0;
    std::vector<std::uint64_t> Shown;  // readings shown per probe, for the live count
};

}  // namespace Acquire
