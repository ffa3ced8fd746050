// A text that a worker thread writes while host threads read it.
#pragma once
#include <string>

#include "platform/Lock.h"

// std::string is not safe to read while another thread appends to it, so each
// access takes a short private lock. Readers get copies.
class TSharedText {
public:
    TSharedText();
    explicit TSharedText(const char *initial);
    ~TSharedText();
    TSharedText(const TSharedText &) = delete;
    TSharedText &operator=(const TSharedText &) = delete;

    TSharedText &operator=(const std::string &text);
    TSharedText &operator+=(const std::string &text);
    std::string Get() const;
    operator std::string() const { return Get(); }
    void Clear();
    bool Empty() const;
    std::size_t Length() const;

private:
    alignas(8) mutable unsigned char Lock[Platform::LockStorageSize];
    std::string Text;
};
