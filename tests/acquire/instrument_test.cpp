// The parts of the instrument records below the commands: the digest that
// names files and records, the record's id, and the file of records beside
// a log on the real file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/InstrumentRecord.h"
#include "common/Sha256.h"
#include "sinks/InstrumentLog.h"

using namespace Acquire;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> FileLines(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

ProbeIdentity Identity(const std::string &record, const std::string &serial = "00012345") {
    ProbeIdentity id;
    id.Key = "COM5";
    id.Label = "QV-8310";
    id.Model = "QV-8310";
    id.Serial = serial;
    id.Record = record;
    id.RecordJson = "{\"record\":\"" + record + "\",\"serial\":\"" + serial + "\"}";
    return id;
}

}  // namespace

// The published test vectors of SHA-256, and lengths around the block's
// padding boundary (55, 56 and 64 bytes), which a wrong length field breaks.
TEST(Sha256, DigestsAreThoseOfThePublishedVectors) {
    const struct {
        std::string Text;
        const char *Digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) EXPECT_EQ(Sha256::Of(c.Text), c.Digest) << c.Text.size() << " bytes";
    // Fed in pieces of every size, the digest is the whole text's.
    const std::string text(200, 'x');
    for (std::size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u}) {
        Sha256 h;
        for (std::size_t at = 0; at < text.size(); at += piece)
            h.Add(text.data() + at, std::min(piece, text.size() - at));
        EXPECT_EQ(h.Hex(), Sha256::Of(text)) << piece;
    }
    for (std::size_t n : {55u, 56u, 64u})
        EXPECT_NE(Sha256::Of(std::string(n, 'a')), Sha256::Of(std::string(n + 1, 'a')));
}

TEST(InstrumentRecord, IdIsTheDigestOfTheObjectWithoutItAndChangesWithAnyMember) {
    ProbeIdentity id = Identity("");
    id.Calibration = "01-Apr-2007";
    id.CreatedMs = 1767225600000;
    id.Generation = 1;
    InstrumentSettings settings;
    InstrumentSources sources;
    sources.Host = "bench";
    sources.Version = "1.3.5";
    const std::string content = InstrumentContent(id, settings, sources);
    const std::string rid = InstrumentId(content);
    EXPECT_EQ(rid, Sha256::Of("{" + content + "}").substr(0, 16));
    EXPECT_EQ(InstrumentLine(rid, content), "{\"record\":\"" + rid + "\"," + content + "}");
    // Another serial, calibration, setting, correction or creation: another id.
    ProbeIdentity serial = id, calibration = id, created = id;
    serial.Serial = "77777777";
    calibration.Calibration = "30-Jun-2024";
    created.CreatedMs += 1;
    InstrumentSettings range = settings;
    range.HasRange = true;
    range.RangeCode = 2;
    InstrumentSources corrected = sources;
    corrected.CorrectionFile = "rows.csv";
    corrected.CorrectionSha256 = Sha256::Of("100,1,1,1\n");
    for (const std::string &other :
         {InstrumentContent(serial, settings, sources), InstrumentContent(calibration, settings, sources),
          InstrumentContent(created, settings, sources), InstrumentContent(id, range, sources),
          InstrumentContent(id, settings, corrected)})
        EXPECT_NE(InstrumentId(other), rid) << other;
    EXPECT_EQ(InstrumentId(InstrumentContent(id, settings, sources)), rid);
}

TEST(InstrumentLog, PathBesideTheCsvAndEachRecordOncePerFileUntilTheFileIsBegunAfresh) {
    const struct {
        const char *Csv, *Records;
    } names[] = {{"logs/COM5_2026-03-01.csv", "logs/COM5_2026-03-01.instruments.jsonl"},
                 {"run.csv", "run.instruments.jsonl"},
                 {"run", "run.instruments.jsonl"},
                 {".csv", ".csv.instruments.jsonl"}};
    for (const auto &n : names) EXPECT_EQ(InstrumentLog::PathFor(n.Csv), n.Records) << n.Csv;

    const fs::path folder = fs::temp_directory_path() / ("zelprobe-instruments-" + std::to_string(std::rand()));
    fs::create_directories(folder);
    const std::string day1 = (folder / "COM5_2026-03-01.csv").string(),
                      day2 = (folder / "COM5_2026-03-02.csv").string();
    InstrumentLog log;
    std::string error;
    const ProbeIdentity first = Identity("aaaa000000000001"), second = Identity("bbbb000000000002", "77777777");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(log.Ensure(day1, first, error)) << error;
    ASSERT_TRUE(log.Ensure(day1, second, error)) << error;
    EXPECT_EQ(FileLines(InstrumentLog::PathFor(day1)), (std::vector<std::string>{first.RecordJson, second.RecordJson}));
    // A new day's file holds the records of its rows again.
    ASSERT_TRUE(log.Ensure(day2, second, error)) << error;
    EXPECT_EQ(FileLines(InstrumentLog::PathFor(day2)), std::vector<std::string>{second.RecordJson});
    // Moved away (logrotate), the file is begun afresh with the record.
    fs::rename(InstrumentLog::PathFor(day2), InstrumentLog::PathFor(day2) + ".1");
    ASSERT_TRUE(log.Ensure(day2, second, error)) << error;
    EXPECT_EQ(FileLines(InstrumentLog::PathFor(day2)), std::vector<std::string>{second.RecordJson});
    // An identity without a record writes nothing; the summary sees each record once.
    ASSERT_TRUE(log.Ensure(day2, Identity(""), error));
    EXPECT_EQ(FileLines(InstrumentLog::PathFor(day2)).size(), 1u);
    const auto seen = log.Seen();
    ASSERT_EQ(seen.count("COM5"), 1u);
    ASSERT_EQ(seen.at("COM5").size(), 2u);
    EXPECT_EQ(seen.at("COM5")[1]->Serial, "77777777");
    // A folder that is gone is a failure with the path, not a crash.
    log.Close();
    fs::remove_all(folder);
    EXPECT_FALSE(log.Ensure(day1, first, error));
    EXPECT_NE(error.find("COM5_2026-03-01.instruments.jsonl"), std::string::npos) << error;
}
