// The exported critical section: recursion and TryEnter across threads.
#include <gtest/gtest.h>

#include "TORBSerial.h"
#include "ZELProbe.h"
#include "platform/Thread.h"

namespace {

// TryEnter on a thread of its own, which leaves again what it took.
bool TakenByAnotherThread(TWCCriticalSection &section) {
    struct Attempt {
        TWCCriticalSection *Section;
        int Result = -1;
    } attempt{&section};
    Platform::Thread *thread = Platform::StartThread(
        [](void *raw) {
            auto *a = static_cast<Attempt *>(raw);
            a->Result = a->Section->TryEnter();
            if (a->Result) a->Section->Leave();
        },
        &attempt, nullptr);
    EXPECT_NE(thread, nullptr);
    if (!thread) return false;
    EXPECT_TRUE(Platform::WaitThread(thread, 10000));
    Platform::CloseThread(thread);
    return attempt.Result != 0;
}

TEST(CriticalSection, HolderMayReenterAndMustLeaveAsOften) {
    TWCCriticalSection section;
    EXPECT_TRUE(TakenByAnotherThread(section));
    section.Enter();
    section.Enter();
    EXPECT_NE(section.TryEnter(), 0);
    EXPECT_FALSE(TakenByAnotherThread(section));
    section.Leave();
    EXPECT_FALSE(TakenByAnotherThread(section));
    section.Leave();
    EXPECT_FALSE(TakenByAnotherThread(section));
    section.Leave();
    EXPECT_TRUE(TakenByAnotherThread(section));
}

TEST(CriticalSection, PortLockIsFreeBetweenCalls) {
    EXPECT_TRUE(TakenByAnotherThread(PortLock()));
}

}  // namespace
