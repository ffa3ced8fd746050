// The port lock scope: which lock a port holds, when the scope may change,
// and that a per-port lock keeps every single-port rule while leaving the
// process-wide lock alone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "TORBSerial.h"
#include "TTestProbes.h"
#include "platform/Thread.h"
#include "serial_pty.h"

namespace {

constexpr unsigned PeerCom = 43;

// TryEnter from a thread that does not hold the lock.
bool FreeForOtherThreads(TWCCriticalSection &lock) {
    std::atomic<bool> taken{false};
    std::thread other([&] {
        if (lock.TryEnter()) {
            taken = true;
            lock.Leave();
        }
    });
    other.join();
    return taken;
}

class LockScope : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(SetPortLockScope(PortLockScopeProcess), Status::Ok); }
};

TEST_F(LockScope, UnknownScopeIs11AndTheDefaultIsOneLockForAllPorts) {
    EXPECT_EQ(GetPortLockScope(), PortLockScopeProcess);
    const struct {
        int Scope;
        StatusCode Expected;
        int After;
    } cases[] = {
        {-1, Status::InvalidParameter, PortLockScopeProcess},
        {2, Status::InvalidParameter, PortLockScopeProcess},
        {1, Status::Ok, PortLockScopePort},
        {7, Status::InvalidParameter, PortLockScopePort},
        {0, Status::Ok, PortLockScopeProcess},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SetPortLockScope(c.Scope), c.Expected) << "scope " << c.Scope;
        EXPECT_EQ(GetPortLockScope(), c.After) << "after scope " << c.Scope;
    }
}

TEST_F(LockScope, ScopeIsKeptWhileAnyPortExists) {
    ASSERT_EQ(SetPortLockScope(PortLockScopePort), Status::Ok);
    {
        TORBSerial port;
        EXPECT_EQ(SetPortLockScope(PortLockScopeProcess), Status::Busy);
        EXPECT_EQ(SetPortLockScope(PortLockScopePort), Status::Busy);
        EXPECT_EQ(GetPortLockScope(), PortLockScopePort);
    }
    EXPECT_EQ(SetPortLockScope(PortLockScopeProcess), Status::Ok);
}

TEST_F(LockScope, ProcessScopeSharesPortLockPortScopeGivesEachPortItsOwn) {
    {
        TORBSerial a, b;
        EXPECT_EQ(&a.Lock(), &PortLock());
        EXPECT_EQ(&b.Lock(), &PortLock());
    }
    ASSERT_EQ(SetPortLockScope(PortLockScopePort), Status::Ok);
    TORBSerial a, b;
    EXPECT_NE(&a.Lock(), &PortLock());
    EXPECT_NE(&b.Lock(), &PortLock());
    EXPECT_NE(&a.Lock(), &b.Lock());
}

TEST_F(LockScope, PerPortExchangeRunsWhilePortLockIsHeldAndHoldsItsOwnLockForTheWholeRead) {
    ASSERT_EQ(SetPortLockScope(PortLockScopePort), Status::Ok);
    TPtyPeer peer(PeerCom);
    ASSERT_TRUE(peer.IsOpen());
    auto port = std::make_unique<TORBSerial>();
    port->Open(peer.PortName().c_str(), 9600, 7, 1, 0, HandshakeNone, 2000);
    ASSERT_TRUE(port->IsOpen);

    // Another thread holds the process-wide lock throughout the exchange.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        PortLock().Enter();
        held = true;
        WaitFor([&] { return release.load(); }, 60000);
        PortLock().Leave();
    });
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));

    port->Write("I\r");
    EXPECT_EQ(peer.Receive(2), "I\r");
    // A read without time-out waits for its line with the port's lock held.
    char buffer[32] = {};
    std::atomic<uint32_t> count{0};
    std::thread reader([&] {
        try {
            count = port->Read(buffer, sizeof buffer, 0);
        } catch (const PSFlags &) {
        }
    });
    EXPECT_TRUE(WaitFor([&] { return !FreeForOtherThreads(port->Lock()); }));
    peer.Send("OK\r");
    reader.join();
    EXPECT_EQ(count.load(), 3u);
    EXPECT_STREQ(buffer, "OK");
    EXPECT_TRUE(FreeForOtherThreads(port->Lock()));

    release = true;
    holder.join();
    port->Close();
}

}  // namespace
