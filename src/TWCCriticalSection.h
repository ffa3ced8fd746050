// The exported critical-section class is declared in the public header.
#pragma once
#include "ZELProbe.h"

// Holds a section for as long as the guard lives.
class TWCSectionGuard {
public:
    explicit TWCSectionGuard(TWCCriticalSection &section) : Held(section) { Held.Enter(); }
    ~TWCSectionGuard() { Held.Leave(); }
    TWCSectionGuard(const TWCSectionGuard &) = delete;
    TWCSectionGuard &operator=(const TWCSectionGuard &) = delete;

private:
    TWCCriticalSection &Held;
};
