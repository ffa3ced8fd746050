#include "../Lock.h"

#include <pthread.h>

namespace Platform {

static_assert(sizeof(pthread_mutex_t) <= LockStorageSize, "lock storage too small");

namespace {
pthread_mutex_t *M(void *storage) { return static_cast<pthread_mutex_t *>(storage); }
}  // namespace

void LockInit(void *storage) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(M(storage), &attr);
    pthread_mutexattr_destroy(&attr);
}

void LockDestroy(void *storage) { pthread_mutex_destroy(M(storage)); }
void LockEnter(void *storage) { pthread_mutex_lock(M(storage)); }
void LockLeave(void *storage) { pthread_mutex_unlock(M(storage)); }
bool LockTryEnter(void *storage) { return pthread_mutex_trylock(M(storage)) == 0; }

}  // namespace Platform
