#include "MqttQueue.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

void MqttQueue::Acknowledge(std::uint64_t number) {
    if (number < First || number >= End()) return;
    Held[static_cast<std::size_t>(number - First)].Acknowledged = true;
    std::size_t n = 0;
    while (n < Held.size() && Held[n].Acknowledged) ++n;
    if (n == 0) return;
    Held.erase(Held.begin(), Held.begin() + static_cast<std::ptrdiff_t>(n));
    First += n;
    Removed(n);
}

void MqttQueue::Note(const MqttMessage &m) {
    std::uint64_t &last = Seqs[m.Key];
    if (m.Seq > last) last = m.Seq;
}

namespace {

class MemoryQueue : public MqttQueue {
public:
    explicit MemoryQueue(std::size_t limit) : Limit(limit ? limit : 1) {}

    void Push(const MqttMessage &m) override {
        Note(m);
        if (Held.size() >= Limit) {
            Held.pop_front();
            ++First;
            ++DroppedCount;
            Removed(1);
        }
        Store.push_back(m);
        Held.push_back({});
    }

    bool Get(std::uint64_t number, MqttMessage &m) override {
        if (number < First || number >= End()) return false;
        m = Store[static_cast<std::size_t>(number - First)];
        return true;
    }

private:
    void Removed(std::size_t count) override {
        Store.erase(Store.begin(), Store.begin() + static_cast<std::ptrdiff_t>(count));
    }

    std::size_t Limit;
    std::deque<MqttMessage> Store;
};

// One line per message: key, seq, topic and payload, separated by tabs. The
// payload is JSON, which holds no raw tab or line break.
std::string SpoolLine(const MqttMessage &m) {
    return m.Key + "\t" + std::to_string(m.Seq) + "\t" + m.Topic + "\t" + m.Payload + "\n";
}

bool ParseSpoolLine(const std::string &line, MqttMessage &m) {
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    const std::size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c == std::string::npos) return false;
    m.Key = line.substr(0, a);
    const std::string seq = line.substr(a + 1, b - a - 1);
    if (seq.empty() || seq.find_first_not_of("0123456789") != std::string::npos) return false;
    m.Seq = std::stoull(seq);
    m.Topic = line.substr(b + 1, c - b - 1);
    m.Payload = line.substr(c + 1);
    return true;
}

// Written beside and renamed over, so a crash leaves the old file or the new.
bool ReplaceFile(const std::string &path, const std::string &text) {
    const std::string temp = path + ".new";
    std::FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) return false;
    std::remove(path.c_str());  // Windows renames over no existing file
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DiskQueue : public MqttQueue {
public:
    DiskQueue(const std::string &folder, std::uint64_t limit)
        : SpoolPath(folder + "/mqtt-queue.txt"),
          PosPath(folder + "/mqtt-queue.pos"),
          SeqPath(folder + "/mqtt-seq.txt"),
          Limit(limit) {}

    ~DiskQueue() override {
        SavePosition();
        if (Spool) std::fclose(Spool);
    }

    bool Open(std::string &error) {
        std::istringstream seqs(ReadAll(SeqPath));
        for (std::string line; std::getline(seqs, line);) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string n = line.substr(tab + 1);
            if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos)
                Seqs[line.substr(0, tab)] = std::stoull(n);
        }
        std::uint64_t start = 0;
        const std::string pos = ReadAll(PosPath);
        if (!pos.empty() && pos.find_first_not_of("0123456789\n") == std::string::npos) start = std::stoull(pos);

        std::string text = ReadAll(SpoolPath);
        // A line cut short by a crash was never sent; it goes.
        const std::size_t complete = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
        text.resize(complete);
        Spool = std::fopen(SpoolPath.c_str(), "a+b");
        if (!Spool) {
            error = SpoolPath + ": " + std::strerror(errno);
            return false;
        }
        if (complete != static_cast<std::size_t>(FileSize())) Rewrite(text, 0);
        if (start > text.size()) start = text.size();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            MqttMessage m;
            if (ParseSpoolLine(text.substr(at, end - at), m)) {
                Note(m);
                if (at >= start) Held.push_back({at, false});
            }
            at = end + 1;
        }
        Acked = start;
        SavedAcked = static_cast<std::uint64_t>(-1);
        SavePosition();
        return true;
    }

    void Push(const MqttMessage &m) override {
        Note(m);
        const std::string line = SpoolLine(m);
        if (Limit && static_cast<std::uint64_t>(FileSize()) + line.size() > Limit) DropOldest();
        const std::uint64_t at = static_cast<std::uint64_t>(FileSize());
        // Unbuffered as far as this process goes: a kill loses nothing written.
        if (!Spool || std::fwrite(line.data(), 1, line.size(), Spool) != line.size() || std::fflush(Spool) != 0) {
            ++DroppedCount;
            return;
        }
        Held.push_back({at, false});
    }

    bool Get(std::uint64_t number, MqttMessage &m) override {
        if (number < First || number >= End()) return false;
        const std::uint64_t at = Held[static_cast<std::size_t>(number - First)].Offset;
        if (!Spool || std::fseek(Spool, static_cast<long>(at), SEEK_SET) != 0) return false;
        std::string line;
        for (int c; (c = std::fgetc(Spool)) != EOF && c != '\n';) line += static_cast<char>(c);
        return ParseSpoolLine(line, m);
    }

    void Sync() override {
        SavePosition();
        if (Spool) std::fflush(Spool);
    }

private:
    long FileSize() {
        if (!Spool) return 0;
        std::fseek(Spool, 0, SEEK_END);
        return std::ftell(Spool);
    }

    void Removed(std::size_t) override {
        Acked = Held.empty() ? static_cast<std::uint64_t>(FileSize()) : Held.front().Offset;
        // Everything delivered: start the spool afresh once it has grown,
        // keeping the sequence numbers it held.
        if (Held.empty() && Acked > CompactBytes) Rewrite(std::string(), 0);
    }

    // Beyond the bound the oldest tenth goes, and the spool is rewritten
    // without it.
    void DropOldest() {
        const std::size_t n = Held.size() / 10 + 1;
        const std::size_t drop = n < Held.size() ? n : Held.size();
        Held.erase(Held.begin(), Held.begin() + static_cast<std::ptrdiff_t>(drop));
        First += drop;
        DroppedCount += drop;
        const std::uint64_t from = Held.empty() ? static_cast<std::uint64_t>(FileSize()) : Held.front().Offset;
        std::string tail;
        if (Spool && std::fseek(Spool, static_cast<long>(from), SEEK_SET) == 0) {
            char buffer[65536];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, Spool)) > 0;) tail.append(buffer, got);
        }
        Rewrite(tail, from);
    }

    // The spool becomes text, which held what began at shift before.
    void Rewrite(const std::string &text, std::uint64_t shift) {
        std::string seqs;
        for (const auto &s : Seqs) seqs += s.first + "\t" + std::to_string(s.second) + "\n";
        ReplaceFile(SeqPath, seqs);
        if (Spool) std::fclose(Spool);
        ReplaceFile(SpoolPath, text);
        Spool = std::fopen(SpoolPath.c_str(), "a+b");
        for (Entry &e : Held) e.Offset -= shift;
        Acked = Held.empty() ? text.size() : Held.front().Offset;
        SavedAcked = static_cast<std::uint64_t>(-1);
        SavePosition();
    }

    void SavePosition() {
        if (Acked == SavedAcked) return;
        if (ReplaceFile(PosPath, std::to_string(Acked) + "\n")) SavedAcked = Acked;
    }

    static const std::uint64_t CompactBytes = 1 << 20;
    std::string SpoolPath, PosPath, SeqPath;
    std::uint64_t Limit;
    std::FILE *Spool = nullptr;
    std::uint64_t Acked = 0, SavedAcked = 0;
};

}  // namespace

std::unique_ptr<MqttQueue> MemoryMqttQueue(std::size_t limit) {
    return std::make_unique<MemoryQueue>(limit);
}

std::unique_ptr<MqttQueue> DiskMqttQueue(const std::string &folder, std::uint64_t limit, std::string &error) {
    auto q = std::make_unique<DiskQueue>(folder, limit);
    if (!q->Open(error)) return nullptr;
    return q;
}
