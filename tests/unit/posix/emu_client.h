// The far end of an emulated line for the emulator's own tests: opens the
// slave side raw at a given rate and reads lines with a bound.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace emutest {

class PtyClient {
public:
    PtyClient(const std::string &path, uint32_t baud);
    ~PtyClient();
    PtyClient(const PtyClient &) = delete;
    PtyClient &operator=(const PtyClient &) = delete;

    bool IsOpen() const { return Fd >= 0; }
    void SetRate(uint32_t baud);
    void Write(const std::string &bytes);
    // Bytes up to and including the first CR; empty when bound passed first
    // or the line failed.
    std::string ReadLine(std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
    // Waits until reads fail or hang up (the device vanished); false at bound.
    bool WaitForHangup(std::chrono::milliseconds bound = std::chrono::milliseconds(5000));

private:
    int Fd = -1;
    std::string Pending;
};

}  // namespace emutest
