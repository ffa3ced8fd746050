#include "CsvSink.h"

#include "ReadRows.h"

namespace Acquire {

CsvSink::CsvSink(std::string path, std::size_t probes, std::uint64_t count)
    : Path(std::move(path)), Many(probes > 1), Order(probes, count, true) {}

CsvSink::~CsvSink() {
    if (File) std::fclose(File);
}

bool CsvSink::Open(const Session &session, std::string &error) {
    Exposure = session.Exposure;
    File = std::fopen(Path.c_str(), "w");
    if (!File) {
        error = Path + ": cannot be created";
        return false;
    }
    // The run's instrument records beside it, begun afresh like the file.
    const std::string records = InstrumentLog::PathFor(Path);
    std::FILE *empty = std::fopen(records.c_str(), "w");
    if (!empty || std::fclose(empty) != 0) {
        error = records + ": cannot be created";
        return false;
    }
    return true;
}

bool CsvSink::Put(const Record &r) {
    return !r.Usable || std::fputs(ReadCsvRow(r, Many, Exposure).c_str(), File) >= 0;
}

Sink::Result CsvSink::Write(const Record &record) {
    std::string error;
    if (record.Kind == RecordKind::ProbeUp && record.Identity && !Instruments.Ensure(Path, *record.Identity, error)) {
        Why = error;
        return Result::Fatal;
    }
    if (record.Kind == RecordKind::ProbeUp && !HeaderDone) {
        HeaderDone = true;
        if (std::fputs(ReadCsvHeader(Many, Exposure).c_str(), File) < 0) return Result::Fatal;
    }
    if (record.Kind != RecordKind::Reading) return Result::Ok;
    for (const RecordPtr &r : Order.Add(std::make_shared<Record>(record)))
        if (!Put(*r)) return Result::Fatal;
    return Result::Ok;
}

void CsvSink::Close() {
    if (!File) return;
    for (const RecordPtr &r : Order.Rest()) Put(*r);
    std::fclose(File);
    File = nullptr;
    Instruments.Close();
}

}  // namespace Acquire
