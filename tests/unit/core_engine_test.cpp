#include <gtest/gtest.h>

#include "TScriptedChannel.h"
#include "TTestProbes.h"

TEST(Engine, FreshProbeIsIdleAndHasNothingToClose) {
    THeldProbe p;
    EXPECT_EQ(p.IsOperationComplete(), 1);
    EXPECT_EQ(p.ThreadHandle, nullptr);
    EXPECT_EQ(p.WaitForOperation(), 19);
}

TEST(Engine, BusyUntilTheOperationStoresItsStatus) {
    THeldProbe p;
    p.StartOperation(OpReadField);
    ASSERT_TRUE(WaitFor([&] { return p.Started.load(); }));
    EXPECT_EQ(p.IsOperationComplete(), 0);
    EXPECT_NE(p.ThreadHandle, nullptr);
    p.Released = true;
    ASSERT_TRUE(WaitFor([&] { return p.IsOperationComplete() == 1; }));
    // The first idle answer closed the handle; later ones close nothing.
    EXPECT_EQ(p.ThreadHandle, nullptr);
    EXPECT_EQ(p.IsOperationComplete(), 1);
    EXPECT_EQ(p.ProbeStatus(), 26);
    EXPECT_FLOAT_EQ(p.FieldX.load(), 42.0f);
}

TEST(Engine, WaitReturnsOnceAndThenReportsTheLostHandle) {
    THeldProbe p;
    p.Released = true;
    p.StartOperation(OpReadField);
    EXPECT_EQ(p.WaitForOperation(), 0);
    EXPECT_EQ(p.ThreadHandle, nullptr);
    EXPECT_EQ(p.ProbeStatus(), 26);
    EXPECT_EQ(p.WaitForOperation(), 19);
}

TEST(Engine, SecondStartOnARunningProbeStartsNothingAndKeepsItsWorker) {
    THeldProbe p;
    p.StartOperation(OpReadField);
    ASSERT_TRUE(WaitFor([&] { return p.Started.load(); }));
    Platform::Thread *const worker = p.ThreadHandle;
    const std::size_t handles = Platform::OpenThreadHandles();
    p.StartOperationWithValue(OpSetRange, 5);
    p.StartOperation(OpReadBattery);
    p.StartOperationWithText(OpCheckCoefficients, "text");
    EXPECT_EQ(p.ThreadHandle, worker);
    EXPECT_EQ(Platform::OpenThreadHandles(), handles);
    EXPECT_EQ(p.Range.load(), 0);
    EXPECT_EQ(p.Params.Operation, OpReadField);
    p.Released = true;
    EXPECT_EQ(p.WaitForOperation(), 0);
    EXPECT_EQ(p.ProbeStatus(), 26);
    EXPECT_EQ(p.Last.load(), -1);
}

TEST(Engine, OperationCodesRunTheirOwnSlots) {
    const struct {
        int Operation;
        StatusCode Status;
    } cases[] = {{OpReadBattery, 11}, {OpReadTemperature, 12}};
    for (const auto &c : cases) {
        THeldProbe p;
        p.StartOperation(c.Operation);
        p.WaitForOperation();
        EXPECT_EQ(p.Last.load(), c.Operation);
        EXPECT_EQ(p.ProbeStatus(), c.Status);
    }
}

TEST(Engine, SetRangeRunsWithTheRequestedRangeAndARefusalKeepsTheOldOne) {
    const struct {
        int Value;
        StatusCode Status;
        int After;
    } cases[] = {{44, 0, 44}, {300, 11, 7}, {0, 0, 0}};
    for (const auto &c : cases) {
        THeldProbe p;
        p.Range = 7;
        p.StartOperationWithValue(OpSetRange, c.Value);
        p.WaitForOperation();
        EXPECT_EQ(p.ProbeStatus(), c.Status) << c.Value;
        EXPECT_EQ(p.RangeSeen.load(), c.Value & 0xFF) << c.Value;
        EXPECT_EQ(p.Range.load(), c.After) << c.Value;
    }
}

TEST(Engine, ReadStringOperationReadsOneReplyWithTheGivenTimeout) {
    THeldProbe p;
    auto channel = std::make_unique<TScriptedChannel>();
    TScriptedChannel *line = channel.get();
    p.AttachChannel(std::move(channel));
    line->Reply("12.5");
    p.StartOperationWithValue(OpReadString, 500);
    p.WaitForOperation();
    EXPECT_EQ(p.ProbeStatus(), 0);
    EXPECT_EQ(p.LastReply.Get(), "12.5");
    EXPECT_EQ(line->Receives, std::vector<int32_t>{500});
    // A silent line stores the receive's failure and keeps the last reply.
    p.StartOperationWithValue(OpReadString, 500);
    p.WaitForOperation();
    EXPECT_EQ(p.ProbeStatus(), 17);
    EXPECT_EQ(p.LastReply.Get(), "12.5");
}

TEST(Engine, UnknownOperationCodeIsReportedNotIgnored) {
    THeldProbe p;
    p.StartOperation(99);
    p.WaitForOperation();
    EXPECT_EQ(p.ProbeStatus(), 11);
    EXPECT_EQ(p.IsOperationComplete(), 1);
}
