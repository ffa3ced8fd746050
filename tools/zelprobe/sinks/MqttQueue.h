// The messages an MQTT sink has not had acknowledged yet, in order: held in
// memory up to a count, or in a spool file in a folder so that they, and each
// probe's sequence number, outlive the program. Used by the sink's own
// thread only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>

struct MqttMessage {
    std::string Key;  // the probe, as it appears in the topic
    std::uint64_t Seq = 0;
    std::string Topic;
    std::string Payload;
};

class MqttQueue {
public:
    virtual ~MqttQueue() = default;

    // Adds a message at the end; beyond the bound the oldest are dropped.
    virtual void Push(const MqttMessage &m) = 0;
    // Messages are numbered from 0 in the order pushed, for ever; those in
    // [Front(), End()) are held.
    std::uint64_t Front() const { return First; }
    std::uint64_t End() const { return First + Held.size(); }
    // False when the message is no longer (or not yet) held.
    virtual bool Get(std::uint64_t number, MqttMessage &m) = 0;
    // The broker has it; the held prefix that is acknowledged leaves the queue.
    void Acknowledge(std::uint64_t number);
    std::uint64_t Dropped() const { return DroppedCount; }
    // The highest sequence number held or ever sent, per probe.
    const std::map<std::string, std::uint64_t> &LastSeq() const { return Seqs; }
    // Brings what is held to stable storage (no-op in memory).
    virtual void Sync() {}

protected:
    struct Entry {
        std::uint64_t Offset = 0;  // in the spool file, or an index into the memory store
        bool Acknowledged = false;
    };
    virtual void Removed(std::size_t count) = 0;  // the first count entries left
    void Note(const MqttMessage &m);

    std::deque<Entry> Held;
    std::uint64_t First = 0;
    std::uint64_t DroppedCount = 0;
    std::map<std::string, std::uint64_t> Seqs;
};

// At most limit messages in memory.
std::unique_ptr<MqttQueue> MemoryMqttQueue(std::size_t limit);

// A spool in folder (mqtt-queue.txt, with mqtt-queue.pos and mqtt-seq.txt
// beside it), resumed where the last run left it; at most limit bytes of
// spool. Null with the system's reason when the folder cannot be used.
std::unique_ptr<MqttQueue> DiskMqttQueue(const std::string &folder, std::uint64_t limit, std::string &error);
