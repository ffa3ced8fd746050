#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <typeinfo>

#include "TFamily1960.h"
#include "TFamily1975.h"
#include "TFamily2400.h"
#include "TFamily5800.h"
#include "TFamily5800C.h"
#include "TFamily5800D.h"
#include "TFamily7106.h"
#include "TFamily71xx.h"
#include "TFamily8310.h"
#include "TFamily8310D.h"
#include "TFamily8310_19k.h"
#include "TFamily8310_9600.h"
#include "TFamilyLaserD.h"
#include "TFamilyLaserHS.h"
#include "TFamilyLaserTest.h"
#include "TFamilySimulated.h"
#include "TFamilySingle.h"
#include "TProbeDetector.h"
#include "TProbeManager.h"
#include "TTestProbes.h"
#include "TestEnvironment.h"

namespace {
struct ManagerFixture : ::testing::Test {
    TErrorHandler Errors;
    TProbeManager Manager{&Errors};
    THeldProbe *Add(std::vector<int> *destroyed = nullptr, int id = 0) {
        return static_cast<THeldProbe *>(Manager.Register(std::make_unique<THeldProbe>(destroyed, id)));
    }
};
}  // namespace

TEST(LabelTable, OnlyExactLabelsSelectAFamily) {
    const struct {
        const char *Label;
        int Family;
    } cases[] = {
        {"QV-Any", 1},           {"QL-Any", 2},           {"QV-8310", 3},
        {"QV-8310 ZEL-CAL", 4},  {"QV-8310 MS", 5},       {"QV-8310 HS", 6},
        {"QV-71xx", 7},          {"QV-71xx MS", 8},       {"Laser", 9},
        {"Laser ZEL-CAL", 10},   {"Laser HS", 11},        {"QV-5800 ZEL-CAL", 12},
        {"QV-5800D", 13},        {"QV-5800C", 14},        {"QV-1960", 15},
        {"QV-1975", 16},         {"QV-7106", 17},         {"QL2400", 18},
        {"ComPort 9600,o,7,1", 19}, {"ComPort 115200,n,8,1", 20}, {"Virtual", 21},
        {"virtual", 0},          {"Virtual ", 0},         {"", 0},
        {"QV-71", 0},            {"QV-8310 hs", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(TProbeManager::FamilyOfLabel(c.Label), c.Family) << c.Label;
    EXPECT_EQ(TProbeManager::FamilyOfLabel(nullptr), 0);
}

TEST(Factory, EveryFamilyCodeBuildsItsClass) {
    const struct {
        int Family;
        const std::type_info &Type;
    } cases[] = {
        {1, typeid(TProbeDetector)},    {2, typeid(TProbeDetector)},    {3, typeid(TFamily8310D)},
        {4, typeid(TFamily8310)},       {5, typeid(TFamily8310_9600)},  {6, typeid(TFamily8310_19k)},
        {7, typeid(TFamily71xx)},       {8, typeid(TFamilySingle)},     {9, typeid(TFamilyLaserD)},
        {10, typeid(TFamilyLaserTest)}, {11, typeid(TFamilyLaserHS)},   {12, typeid(TFamily5800)},
        {13, typeid(TFamily5800D)},     {14, typeid(TFamily5800C)},     {15, typeid(TFamily1960)},
        {16, typeid(TFamily1975)},      {17, typeid(TFamily7106)},      {18, typeid(TFamily2400)},
        {19, typeid(TSerialProbe)},     {20, typeid(TSerialProbe)},     {21, typeid(TFamilySimulated)},
    };
    for (const auto &c : cases) {
        auto probe = TProbeManager::ConstructFamily(c.Family, 0);
        ASSERT_NE(probe, nullptr) << c.Family;
        EXPECT_EQ(typeid(*probe), c.Type) << c.Family;
    }
    EXPECT_EQ(TProbeManager::ConstructFamily(0, 0), nullptr);
    EXPECT_EQ(TProbeManager::ConstructFamily(22, 0), nullptr);
}

TEST(Factory, VariantReachesOnlyTheClassesThatKeepIt) {
    EXPECT_EQ(TProbeManager::ConstructFamily(7, 5)->ModelVariant, 5);
    EXPECT_EQ(TProbeManager::ConstructFamily(18, 5)->ModelVariant, 5);
    EXPECT_EQ(TProbeManager::ConstructFamily(8, 5)->ModelVariant, 0);
    EXPECT_EQ(TProbeManager::ConstructFamily(21, 5)->ModelVariant, 0);
}

TEST_F(ManagerFixture, LookupsCompareAddressesAndExactNames) {
    THeldProbe *a = Add();
    THeldProbe *b = Add();
    a->SetProbeName("twin");
    b->SetProbeName("twin");
    EXPECT_EQ(Manager.FindProbe(a), a);
    EXPECT_EQ(Manager.FindProbe(nullptr), nullptr);
    int stranger = 0;
    EXPECT_EQ(Manager.FindProbe(&stranger), nullptr);
    EXPECT_EQ(Manager.FindProbeHandleGivenName("twin"), a);
    EXPECT_EQ(Manager.FindProbeHandleGivenName("Twin"), nullptr);
    EXPECT_EQ(Manager.FindProbeHandleGivenName("twi"), nullptr);
    EXPECT_EQ(Manager.FindProbeHandleGivenName(nullptr), nullptr);
    EXPECT_EQ(Manager.RemoveProbe(a), 0);
    EXPECT_EQ(Manager.FindProbeHandleGivenName("twin"), b);
}

TEST_F(ManagerFixture, RemovalReportsEmptyRegistryAndUnknownHandles) {
    int stranger = 0;
    EXPECT_EQ(Manager.RemoveProbe(&stranger), 8);
    THeldProbe *a = Add();
    THeldProbe *b = Add();
    EXPECT_EQ(Manager.RemoveProbe(&stranger), 1);
    EXPECT_EQ(Manager.RemoveProbe(a), 0);
    int battery = -1;
    EXPECT_EQ(Manager.Battery(a, &battery), 1);
    EXPECT_EQ(battery, -1);
    EXPECT_EQ(Manager.RemoveProbe(a), 1);
    EXPECT_EQ(Manager.RemoveProbe(b), 0);
    EXPECT_EQ(Manager.RemoveProbe(b), 8);
}

TEST_F(ManagerFixture, GatedCallsOnARunningProbeAnswerBusyAndChangeNothing) {
    THeldProbe *p = Add();
    EXPECT_EQ(Manager.InitiateReadField(p), 0);
    ASSERT_TRUE(WaitFor([&] { return p->Started.load(); }));
    int value = 0;
    float f = 0;
    char text[16];
    EXPECT_EQ(Manager.InitiateReadBattery(p), 7);
    EXPECT_EQ(Manager.ReadBatterySynchronous(p, &value), 7);
    EXPECT_EQ(Manager.SetRange(p, 2), 7);
    EXPECT_EQ(Manager.SetUnits(p, 2), 7);
    EXPECT_EQ(Manager.ReadFieldSynchronous(p, &f, &f, &f, &f), 7);
    EXPECT_EQ(Manager.LastProbeResponse(p, text, sizeof text), 7);
    EXPECT_EQ(Manager.CorrectionFrequency(p, 1), 7);
    EXPECT_EQ(Manager.QueryRange(p, &value, &value, &value, &value), 7);
    // Starting a field reading again starts nothing and says 0.
    EXPECT_EQ(Manager.InitiateReadField(p), 0);
    // Stored reads answer during the operation.
    EXPECT_EQ(Manager.Battery(p, &value), 0);
    EXPECT_EQ(Manager.Model(p, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "Not Determined");
    EXPECT_EQ(Manager.IsOperationComplete(p), 0);
    p->Released = true;
    ASSERT_TRUE(WaitFor([&] { return Manager.IsOperationComplete(p) == 1; }));
    EXPECT_EQ(Manager.ProbeStatus(p), 26);
    EXPECT_EQ(Manager.Field(p, &f, &f, &f, &f), 26);
}

namespace {
// Counts how many of its operations run at once.
class TOverlapProbe : public TProbeBase {
public:
    StatusCode ReadField() override { return Run(Fields, Status::Ok); }
    StatusCode ReadBattery() override {
        Put(Battery, 50);
        return Run(Batteries, Status::Ok);
    }
    // Each range its own status, so an answer that belongs to another call shows.
    StatusCode SetRange(int range) override { return Run(Ranges, range == 3 ? Status::OverRange : Status::Ok); }

    std::atomic<int> Running{0}, MostAtOnce{0};
    std::atomic<int> Fields{0}, Batteries{0}, Ranges{0};
    std::atomic<unsigned> Spins{0};

private:
    StatusCode Run(std::atomic<int> &runs, StatusCode result) {
        const int now = ++Running;
        for (int seen = MostAtOnce.load(); now > seen && !MostAtOnce.compare_exchange_weak(seen, now);) {
        }
        ++runs;
        // Long enough for other host threads to try their luck meanwhile,
        // without giving up the processor.
        for (int i = 0; i < 20000; ++i) Spins.fetch_add(1, std::memory_order_relaxed);
        --Running;
        return result;
    }
};
}  // namespace

TEST_F(ManagerFixture, HostThreadsAtOnceRunOneOperationAtATimeAndLosersAreRefused) {
    auto *p = static_cast<TOverlapProbe *>(Manager.Register(std::make_unique<TOverlapProbe>()));
    const std::size_t handlesBefore = Platform::OpenThreadHandles();
    constexpr int Threads = 8, Target = 1000;
    // Each call's answer when it runs; any call may instead be refused with 7.
    enum Kind { InitiateField, InitiateBattery, SyncBattery, RangeRefused, RangeSet, Query, Kinds };
    std::atomic<int> started[Kinds] = {}, ran{0}, wrong{0}, ready{0};
    const uint32_t since = Platform::TickMs();
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            // All at the gate together.
            ++ready;
            while (ready.load() < Threads) std::this_thread::yield();
            for (int k = t; ran.load() < Target && Platform::TickMs() - since < 60000; ++k) {
                const int kind = k % Kinds;
                int s = -1, expected = 0, value = -1;
                switch (kind) {
                    case InitiateField:
                        // Answers 0 whether it started a reading or not.
                        if (Manager.InitiateReadField(p) != 0) ++wrong;
                        continue;
                    case InitiateBattery:
                        s = Manager.InitiateReadBattery(p);
                        break;
                    case SyncBattery:
                        s = Manager.ReadBatterySynchronous(p, &value);
                        if ((s == 0 && value != 50) || (s == Status::Busy && value != -1)) ++wrong;
                        break;
                    case RangeRefused:
                        s = Manager.SetRange(p, 3);
                        expected = Status::OverRange;
                        break;
                    case RangeSet:
                        s = Manager.SetRange(p, 1);
                        break;
                    case Query:
                        // Looks at the gate only, in this thread.
                        s = Manager.QueryRange(p, &value, &value, &value, &value);
                        if (s != 0 && s != Status::Busy) ++wrong;
                        continue;
                }
                if (s == expected) {
                    ++started[kind];
                    ++ran;
                } else if (s != Status::Busy) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread &t : threads) t.join();
    ASSERT_TRUE(WaitFor([&] { return Manager.IsOperationComplete(p) == 1; }));
    EXPECT_GE(ran.load(), Target);
    EXPECT_EQ(p->MostAtOnce.load(), 1);
    EXPECT_EQ(wrong.load(), 0);
    // A start that answered 0 ran once; a refused one ran nothing.
    EXPECT_EQ(p->Batteries.load(), started[InitiateBattery] + started[SyncBattery]);
    EXPECT_EQ(p->Ranges.load(), started[RangeRefused] + started[RangeSet]);
    // Every worker's handle was closed, none dropped.
    EXPECT_EQ(Platform::OpenThreadHandles(), handlesBefore);
}

TEST_F(ManagerFixture, RemovalWaitsForTheRunningOperation) {
    THeldProbe *p = Add();
    Manager.InitiateReadField(p);
    ASSERT_TRUE(WaitFor([&] { return p->Started.load(); }));
    std::pair<TProbeManager *, THeldProbe *> job{&Manager, p};
    Platform::Thread *remover = Platform::StartThread(
        [](void *arg) {
            auto *self = static_cast<std::pair<TProbeManager *, THeldProbe *> *>(arg);
            self->first->RemoveProbe(self->second);
        },
        &job, nullptr);
    // The remover cannot finish while the operation runs.
    EXPECT_FALSE(Platform::WaitThread(remover, 50));
    EXPECT_EQ(Manager.Count(), 1u);
    p->Released = true;
    EXPECT_TRUE(Platform::WaitThread(remover, 10000));
    Platform::CloseThread(remover);
    EXPECT_EQ(Manager.Count(), 0u);
}

TEST(ManagerLifetime, DestructionRemovesProbesInCreationOrder) {
    std::vector<int> destroyed;
    {
        TErrorHandler errors;
        TProbeManager manager(&errors);
        for (int id = 1; id <= 3; ++id) manager.Register(std::make_unique<THeldProbe>(&destroyed, id));
    }
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
}

TEST_F(ManagerFixture, CreationFailuresLeaveNoProbe) {
    // A port that cannot exist: the line layer maps COM99 to this path.
    SetEnvironment("ZELPROBE_COM99", "/nonexistent/zelprobe-test-port");
    const struct {
        const char *Connection;
        const char *Label;
        StatusCode Status;
    } cases[] = {
        {"SIMULATED", "virtual", 2},
        {"SIMULATED", "", 2},
        {"LPT1", "Virtual", 20},
        {"", "Virtual", 20},
        {"COM99", "ComPort 9600,o,7,1", 3},
    };
    for (const auto &c : cases) {
        TProbeBase *handle = reinterpret_cast<TProbeBase *>(0x1234);
        EXPECT_EQ(Manager.CreateAndInitialize("n", handle, c.Connection, c.Label), c.Status) << c.Label;
        EXPECT_EQ(handle, reinterpret_cast<TProbeBase *>(0x1234));
        EXPECT_EQ(Manager.Count(), 0u);
    }
}

TEST_F(ManagerFixture, SimulatedProbeIsCreatedNamedAndInitialised) {
    TProbeBase *handle = nullptr;
    ASSERT_EQ(Manager.CreateAndInitialize("sim", handle, "simulated", "Virtual"), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Manager.FindProbeHandleGivenName("sim"), handle);
    char text[32];
    Manager.Model(handle, text, sizeof text);
    EXPECT_EQ(std::string(text), "QV-8310");
    Manager.GetUnitsString(handle, text, sizeof text);
    EXPECT_EQ(std::string(text), "V/m");
    EXPECT_EQ(Manager.SetUnits(handle, 2), 0);
    Manager.GetUnitsString(handle, text, sizeof text);
    EXPECT_EQ(std::string(text), "V/m");
    int value = 0;
    EXPECT_EQ(Manager.ReadBatterySynchronous(handle, &value), 0);
    EXPECT_EQ(value, 93);
    EXPECT_EQ(Manager.ReadTemperatureSynchronous(handle, &value), 0);
    EXPECT_EQ(value, 23);
    float volts = -1;
    EXPECT_EQ(Manager.SupplyVoltage(handle, &volts), 0);
    EXPECT_EQ(volts, 0.0f);
    EXPECT_EQ(Manager.ZeroProbe(handle), 21);
}

TEST_F(ManagerFixture, DetectionFailsCleanlyOnALineThatTalksToNothing) {
    TProbeBase *handle = nullptr;
    const StatusCode s = Manager.CreateAndInitialize("auto", handle, "SIMULATED", "QV-Any");
    EXPECT_NE(s, 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(Manager.Count(), 0u);
}

TEST_F(ManagerFixture, RegistryStaysWholeWhileThreadsCreateFindAndRemoveProbesAtOnce) {
    constexpr int Threads = 8, Rounds = 20;
    std::vector<std::thread> threads;
    std::atomic<int> faults{0};
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            const std::string name = "sim " + std::to_string(t);
            for (int r = 0; r < Rounds; ++r) {
                TProbeBase *handle = nullptr;
                if (Manager.CreateAndInitialize(name.c_str(), handle, "SIMULATED", "Virtual") != 0 || !handle) {
                    ++faults;
                    continue;
                }
                if (Manager.FindProbe(handle) != handle || Manager.FindProbeHandleGivenName(name.c_str()) != handle)
                    ++faults;
                if (Manager.RemoveProbe(handle) != Status::Ok || Manager.FindProbe(handle) != nullptr) ++faults;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(Manager.Count(), 0u);
}
