// The QL2400 family: its own ':' command set, one value per reading, either
// the combined field or one selected axis.
#pragma once
#include <atomic>
#include <cstdint>

#include "TSerialProbe.h"
#include "platform/Lock.h"

class TFamily2400 : public TSerialProbe {
public:
    static constexpr std::size_t AxisCommandSize = 8;

    explicit TFamily2400(int variant = 0);
    ~TFamily2400() override;

    StatusCode ReadField() override;
    StatusCode Initialize() override;
    StatusCode SetRange(int range) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
    StatusCode AxisEnable(int mask) override;

    // The read command for an axis selection (7, 4, 2, 1), null for any other.
    static const char *ReadCommandFor(int32_t mode);
    // The range command for a range argument; anything but 2..4 selects 1.
    static void RangeCommand(int range, char (&command)[7]);

    // Set by the host's thread while a reading may start on the worker, so
    // the pair is only touched under SelectionLock.
    char AxisCommand[AxisCommandSize] = {};
    std::atomic<int32_t> AxisMode{7};

private:
    void CopyAxisCommand(char (&command)[AxisCommandSize], int32_t &mode);
    alignas(8) mutable unsigned char SelectionLock[Platform::LockStorageSize];
};
