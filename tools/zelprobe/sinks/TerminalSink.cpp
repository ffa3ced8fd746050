#include "TerminalSink.h"

#include <cstdio>

#include "../common/Status.h"
#include "ReadRows.h"

namespace Acquire {

TerminalSink::TerminalSink(Format format, std::size_t probes, std::uint64_t count)
    : Shape(format), Many(probes > 1), Order(probes, count, true), Shown(probes, 0) {}

bool TerminalSink::Open(const Session &session, std::string &) {
    Exposure = session.Exposure;
    return true;
}

Sink::Result TerminalSink::Write(const Record &record) {
    if (record.Kind == RecordKind::ProbeUp && !HeaderDone) {
        HeaderDone = true;
        if (Shape == Format::Csv) std::fputs(ReadCsvHeader(Many, Exposure).c_str(), stdout);
        std::fflush(stdout);
    }
    if (record.Kind != RecordKind::Reading) return Result::Ok;
    // The order keeps records alive by pointer: hold a copy.
    for (const RecordPtr &r : Order.Add(std::make_shared<Record>(record))) Show(*r);
    std::fflush(stdout);
    return Result::Ok;
}

void TerminalSink::Show(const Record &r) {
    if (!r.Usable) {
        if (Shape == Format::Live && LiveWidth) std::fputc('\n', stdout);
        LiveWidth = 0;
        const std::string what = "reading the field" + (Many ? " on " + r.Identity->Key : std::string());
        ReportStatus(what.c_str(), r.Status);
        return;
    }
    switch (Shape) {
        case Format::Lines:
            std::printf("%s\n", ReadLine(r, Many).c_str());
            break;
        case Format::Csv:
            std::fputs(ReadCsvRow(r, Many, Exposure).c_str(), stdout);
            break;
        case Format::Live: {
            std::string line = "[" + std::to_string(++Shown[r.Identity->Index]) + "] " + ReadLine(r, Many);
            if (Many) {
                // One row per probe: a rewritten line could show only one.
                std::printf("%s\n", line.c_str());
                break;
            }
            const std::size_t width = line.size();
            if (width < LiveWidth) line.append(LiveWidth - width, ' ');
            LiveWidth = width;
            std::printf("\r%s", line.c_str());
            break;
        }
        case Format::None:
            break;
    }
}

void TerminalSink::Close() {
    for (const RecordPtr &r : Order.Rest()) Show(*r);
    if (Shape == Format::Live && LiveWidth) std::fputc('\n', stdout);
    LiveWidth = 0;
    std::fflush(stdout);
}

}  // namespace Acquire
