#include "InstrumentLog.h"

namespace Acquire {

namespace {

std::string Folder(const std::string &path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

std::string InstrumentLog::PathFor(const std::string &csvPath) {
    const std::string ending = ".csv";
    std::string stem = csvPath;
    if (stem.size() > ending.size() && stem.compare(stem.size() - ending.size(), ending.size(), ending) == 0)
        stem.resize(stem.size() - ending.size());
    return stem + ".instruments.jsonl";
}

bool InstrumentLog::Ensure(const std::string &csvPath, const ProbeIdentity &identity, std::string &error) {
    if (identity.Record.empty()) return true;
    {
        std::lock_guard<std::mutex> hold(SeenLock);
        if (SeenIds.insert(identity.Record).second)
            Records[identity.Key].push_back(std::make_shared<const ProbeIdentity>(identity));
    }
    const std::string path = PathFor(csvPath);
    std::string &current = Current[identity.Key];
    if (current != path) {
        const std::string before = current;
        current = path;
        // A file no probe writes to any more (yesterday's) is closed.
        bool used = false;
        for (const auto &kv : Current) used = used || kv.second == before;
        if (!before.empty() && !used) Files.erase(before);
    }
    std::unique_ptr<File> &slot = Files[path];
    if (!slot) slot = std::make_unique<File>();
    File &f = *slot;
    if (f.Out.IsOpen() && !f.Out.StillThere()) f.Out.Close();
    if (!f.Out.IsOpen()) {
        std::uint64_t cut = 0;
        if (!f.Out.Open(path, cut, error)) {
            error = path + ": " + error;
            return false;
        }
        // A file begun afresh holds none of the records yet.
        if (f.Out.Size() == 0) {
            f.Written.clear();
            Host::SyncDirectory(Folder(path));
        }
    }
    if (f.Written.count(identity.Record)) return true;
    if (!f.Out.Append(identity.RecordJson + "\n", error) || !f.Out.Sync(error)) {
        error = path + ": " + error;
        f.Out.Close();
        return false;
    }
    f.Written.insert(identity.Record);
    return true;
}

void InstrumentLog::Close() {
    for (auto &kv : Files) kv.second->Out.Close();
}

std::map<std::string, std::vector<std::shared_ptr<const ProbeIdentity>>> InstrumentLog::Seen() const {
    std::lock_guard<std::mutex> hold(SeenLock);
    return Records;
}

}  // namespace Acquire
