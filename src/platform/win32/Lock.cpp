#include <windows.h>

#include "../Lock.h"

namespace Platform {

static_assert(sizeof(CRITICAL_SECTION) <= LockStorageSize, "lock storage too small");
static_assert(alignof(CRITICAL_SECTION) <= 8, "lock storage under-aligned");

namespace {
CRITICAL_SECTION *S(void *storage) { return static_cast<CRITICAL_SECTION *>(storage); }
}  // namespace

void LockInit(void *storage) { InitializeCriticalSection(S(storage)); }
void LockDestroy(void *storage) { DeleteCriticalSection(S(storage)); }
void LockEnter(void *storage) { EnterCriticalSection(S(storage)); }
void LockLeave(void *storage) { LeaveCriticalSection(S(storage)); }
bool LockTryEnter(void *storage) { return TryEnterCriticalSection(S(storage)) != FALSE; }

}  // namespace Platform
