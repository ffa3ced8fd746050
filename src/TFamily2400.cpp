#include "TFamily2400.h"

#include <cstring>
#include <string>

namespace {
struct AxisSelection {
    int32_t Mode;
    const char *Command;
};
const AxisSelection Selections[] = {
    {7, ":OFA\r"},
    {4, ":OXN\r"},
    {2, ":OYM\r"},
    {1, ":OZL\r"},
};

// Range character and check letter for ranges 2..4. The range goes in as a
// digit character, like the 1 of the range 1 command: digit plus check letter
// then sum to the same value modulo 32 in all four commands, which a raw
// byte 2..4 would not.
struct RangeCode {
    int Range;
    char Digit;
    char Check;
};
const RangeCode RangeCodes[] = {
    {2, '2', 'k'},
    {3, '3', 'J'},
    {4, '4', 'I'},
};

const char RangeOneCommand[] = ":SR1l\r";
const char IdentityCommand[] = ":CH";

class SelectionGuard {
public:
    explicit SelectionGuard(void *lock) : L(lock) { Platform::LockEnter(L); }
    ~SelectionGuard() { Platform::LockLeave(L); }
    SelectionGuard(const SelectionGuard &) = delete;
    SelectionGuard &operator=(const SelectionGuard &) = delete;

private:
    void *L;
};

void CopyBounded(char (&target)[TFamily2400::AxisCommandSize], const char *source) {
    std::strncpy(target, source, TFamily2400::AxisCommandSize - 1);
    target[TFamily2400::AxisCommandSize - 1] = 0;
}
}  // namespace

TFamily2400::TFamily2400(int variant) {
    Platform::LockInit(SelectionLock);
    CopyBounded(AxisCommand, Selections[0].Command);
    ModelVariant = static_cast<uint8_t>(variant);
}

TFamily2400::~TFamily2400() {
    // A reading still running uses the selection; wait for it first.
    WaitUntilIdle(10);
    Platform::LockDestroy(SelectionLock);
}

const char *TFamily2400::ReadCommandFor(int32_t mode) {
    for (const AxisSelection &s : Selections)
        if (s.Mode == mode) return s.Command;
    return nullptr;
}

void TFamily2400::RangeCommand(int range, char (&command)[7]) {
    std::memcpy(command, RangeOneCommand, sizeof RangeOneCommand);
    for (const RangeCode &code : RangeCodes) {
        if (code.Range != range) continue;
        command[3] = code.Digit;
        command[4] = code.Check;
    }
}

void TFamily2400::CopyAxisCommand(char (&command)[AxisCommandSize], int32_t &mode) {
    SelectionGuard g(SelectionLock);
    std::memcpy(command, AxisCommand, AxisCommandSize);
    command[AxisCommandSize - 1] = 0;
    mode = AxisMode.load(std::memory_order_relaxed);
}

StatusCode TFamily2400::AxisEnable(int mask) {
    const char *command = ReadCommandFor(mask);
    if (!command) return Status::InvalidParameter;
    SelectionGuard g(SelectionLock);
    CopyBounded(AxisCommand, command);
    AxisMode.store(mask, std::memory_order_relaxed);
    return Status::Ok;
}

StatusCode TFamily2400::ReadField() {
    Put(OverRange, 0);
    Put(UnderRangeAxes, 0);
    Put(FieldX, 0.0f);
    Put(FieldY, 0.0f);
    Put(FieldZ, 0.0f);
    if (!Connected) return Status::Ok;

    char command[AxisCommandSize];
    int32_t mode = 7;
    CopyAxisCommand(command, mode);
    Channel->Send(command);
    Pause(50);
    std::string reply;
    Channel->Receive(reply, 200);
    if (reply.empty()) return Status::NoResponse;
    // Without its marker the reply holds no reading: never pass it off as one.
    if (reply.size() < 4 || reply.compare(2, 2, ":D") != 0) return Status::BadResponse;

    const float value = SubstringToFloat(reply, 5, 5);
    switch (mode) {
        case 4:
            Put(FieldX, value);
            Put(FieldCombined, value);
            break;
        case 2:
            Put(FieldY, value);
            Put(FieldCombined, value);
            break;
        case 1:
            Put(FieldZ, value);
            Put(FieldCombined, value);
            break;
        default:
            Put(FieldCombined, value);
            break;
    }
    return Status::Ok;
}

StatusCode TFamily2400::Initialize() {
    if (!Connected) return Status::NotConnected;
    Channel->Send(IdentityCommand);
    Pause(100);
    std::string reply;
    Channel->Receive(reply, 200);
    return reply.empty() ? Status::NoResponse : Status::Ok;
}

StatusCode TFamily2400::SetRange(int range) {
    if (!Connected) return Status::NoResponse;
    char command[7];
    RangeCommand(range, command);
    Channel->Send(command);
    std::string reply;
    Channel->Receive(reply, 200);
    ResponseLog += reply;
    return reply.empty() ? Status::NoResponse : Status::Ok;
}

// Four fixed ranges and no automatic one (any other value selects range 1);
// the units are the probe's own.
void TFamily2400::Choices(int setting, std::vector<Choice> &choices, int &current) {
    TProbeBase::Choices(setting, choices, current);
    if (setting != ChoiceRange) return;
    for (int r = 1; r <= 4; ++r) choices.push_back({r, "range " + std::to_string(r)});
}
