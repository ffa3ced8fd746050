#include "TWCCriticalSection.h"

#include "platform/Lock.h"

TWCCriticalSection::TWCCriticalSection() {
    Platform::LockInit(Section);
}

TWCCriticalSection::~TWCCriticalSection() {
    Platform::LockDestroy(Section);
}

void TWCCriticalSection::Enter() {
    Platform::LockEnter(Section);
}

void TWCCriticalSection::Leave() {
    Platform::LockLeave(Section);
}

int TWCCriticalSection::TryEnter() {
    return Platform::LockTryEnter(Section) ? 1 : 0;
}
