// SHA-256 of texts and files, so that a log names the exact correction and
// coefficient files a probe was read with.
#pragma once
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void Add(const void *data, std::size_t length);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string Hex();

    static std::string Of(const std::string &bytes);
    // False (with the reason) when the file cannot be read whole.
    static bool OfFile(const std::string &path, std::string &hex, std::string &error);

private:
    void Block(const unsigned char *block);
    std::uint32_t State[8];
    unsigned char Pending[64];
    std::size_t PendingLength = 0;
    std::uint64_t Total = 0;
};
