// The MQTT sink's queue: in order, bounded, and on disk resumed where the
// last run left it, sequence numbers included.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "MqttQueue.h"
#include "TestFolder.h"

namespace {

MqttMessage Message(const std::string &key, std::uint64_t seq) {
    MqttMessage m;
    m.Key = key;
    m.Seq = seq;
    m.Topic = "lab/" + key + "/reading";
    m.Payload = "{\"combined\":1.5,\"seq\":" + std::to_string(seq) + "}";
    return m;
}

std::uint64_t SeqAt(MqttQueue &q, std::uint64_t number) {
    MqttMessage m;
    return q.Get(number, m) ? m.Seq : 0;
}

TEST(MqttQueue, AcknowledgedPrefixLeavesAndOutOfOrderAcksWaitForTheirTurn) {
    auto q = MemoryMqttQueue(100);
    for (std::uint64_t s = 1; s <= 5; ++s) q->Push(Message("COM5", s));
    EXPECT_EQ(q->Front(), 0u);
    EXPECT_EQ(q->End(), 5u);
    q->Acknowledge(1);  // the second before the first: nothing leaves yet
    EXPECT_EQ(q->Front(), 0u);
    q->Acknowledge(0);
    EXPECT_EQ(q->Front(), 2u);
    EXPECT_EQ(SeqAt(*q, 2), 3u);
    MqttMessage gone;
    EXPECT_FALSE(q->Get(1, gone));
    q->Acknowledge(1);  // again, or a number no longer held: ignored
    q->Acknowledge(99);
    EXPECT_EQ(q->Front(), 2u);
    EXPECT_EQ(q->End(), 5u);
}

TEST(MqttQueue, AFullMemoryQueueDropsItsOldestAndCountsThem) {
    auto q = MemoryMqttQueue(3);
    for (std::uint64_t s = 1; s <= 5; ++s) q->Push(Message("COM5", s));
    EXPECT_EQ(q->Dropped(), 2u);
    EXPECT_EQ(q->Front(), 2u);
    EXPECT_EQ(SeqAt(*q, 2), 3u);
    EXPECT_EQ(SeqAt(*q, 4), 5u);
    EXPECT_EQ(q->LastSeq().at("COM5"), 5u);
}

TEST(MqttQueue, ADiskQueueResumesWithWhatWasNotAcknowledgedAndTheSequenceNumbers) {
    TestFolder folder("mqtt-queue");
    std::string error;
    {
        auto q = DiskMqttQueue(folder.Path(), 0, error);
        ASSERT_TRUE(q) << error;
        for (std::uint64_t s = 1; s <= 4; ++s) q->Push(Message("COM5", s));
        q->Push(Message("COM6", 9));
        q->Acknowledge(0);
        q->Acknowledge(1);
        q->Sync();
    }
    auto q = DiskMqttQueue(folder.Path(), 0, error);
    ASSERT_TRUE(q) << error;
    ASSERT_EQ(q->End() - q->Front(), 3u);
    MqttMessage m;
    ASSERT_TRUE(q->Get(q->Front(), m));
    EXPECT_EQ(m.Seq, 3u);
    EXPECT_EQ(m.Topic, "lab/COM5/reading");
    EXPECT_EQ(m.Payload, "{\"combined\":1.5,\"seq\":3}");
    EXPECT_EQ(q->LastSeq().at("COM5"), 4u);
    EXPECT_EQ(q->LastSeq().at("COM6"), 9u);
}

// A crash mid-write leaves half a line; it was never sent and goes, and the
// next message starts on a line of its own.
TEST(MqttQueue, ADiskQueueCutsALineLeftIncomplete) {
    TestFolder folder("mqtt-queue");
    std::string error;
    {
        auto q = DiskMqttQueue(folder.Path(), 0, error);
        ASSERT_TRUE(q) << error;
        q->Push(Message("COM5", 1));
    }
    {
        std::ofstream spool(folder.Path() + "/mqtt-queue.txt", std::ios::app | std::ios::binary);
        spool << "COM5\t2\tlab/COM5/reading\t{\"comb";
    }
    {
        auto q = DiskMqttQueue(folder.Path(), 0, error);
        ASSERT_TRUE(q) << error;
        EXPECT_EQ(q->End() - q->Front(), 1u);
        EXPECT_EQ(q->LastSeq().at("COM5"), 1u);
        q->Push(Message("COM5", 2));
    }
    auto q = DiskMqttQueue(folder.Path(), 0, error);
    ASSERT_TRUE(q) << error;
    ASSERT_EQ(q->End() - q->Front(), 2u);
    EXPECT_EQ(SeqAt(*q, q->Front() + 1), 2u);
}

// Once everything is delivered the spool starts afresh; the sequence
// numbers it held must outlive it.
TEST(MqttQueue, ADiskQueueKeepsSequenceNumbersWhenItsSpoolStartsAfresh) {
    TestFolder folder("mqtt-queue");
    std::string error;
    {
        auto q = DiskMqttQueue(folder.Path(), 0, error);
        ASSERT_TRUE(q) << error;
        std::uint64_t s = 0;
        while (true) {
            q->Push(Message("COM5", ++s));
            q->Acknowledge(q->End() - 1);
            std::ifstream spool(folder.Path() + "/mqtt-queue.txt", std::ios::binary | std::ios::ate);
            if (s > 100 && spool.tellg() == 0) break;
            ASSERT_LT(s, 100000u) << "the spool never started afresh";
        }
    }
    auto q = DiskMqttQueue(folder.Path(), 0, error);
    ASSERT_TRUE(q) << error;
    EXPECT_EQ(q->End(), q->Front());
    EXPECT_GT(q->LastSeq().at("COM5"), 100u);
}

TEST(MqttQueue, AFullDiskQueueDropsItsOldestAndStaysWithinItsBound) {
    TestFolder folder("mqtt-queue");
    std::string error;
    const std::uint64_t limit = 4096;
    auto q = DiskMqttQueue(folder.Path(), limit, error);
    ASSERT_TRUE(q) << error;
    for (std::uint64_t s = 1; s <= 500; ++s) q->Push(Message("COM5", s));
    EXPECT_GT(q->Dropped(), 0u);
    EXPECT_EQ(q->Dropped() + (q->End() - q->Front()), 500u);
    EXPECT_EQ(SeqAt(*q, q->End() - 1), 500u);
    EXPECT_EQ(SeqAt(*q, q->Front()), q->Dropped() + 1);
    std::ifstream spool(folder.Path() + "/mqtt-queue.txt", std::ios::binary | std::ios::ate);
    EXPECT_LE(static_cast<std::uint64_t>(spool.tellg()), limit);
}

TEST(MqttQueue, ADiskQueueInAFolderThatCannotHoldItSaysWhy) {
    std::string error;
    EXPECT_FALSE(DiskMqttQueue("/nonexistent/zelprobe-queue", 0, error));
    EXPECT_NE(error.find("mqtt-queue.txt"), std::string::npos) << error;
}

}  // namespace
