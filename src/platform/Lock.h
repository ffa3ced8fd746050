// A recursive lock held in caller-provided storage.
#pragma once
#include <cstddef>

namespace Platform {

constexpr std::size_t LockStorageSize = 64;

void LockInit(void *storage);
void LockDestroy(void *storage);
void LockEnter(void *storage);
void LockLeave(void *storage);
bool LockTryEnter(void *storage);

}  // namespace Platform
