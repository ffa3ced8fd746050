#include "TFamily1975.h"

namespace {
constexpr int LongFrameLength = 24;
// Positions 14 to 19 of the long frame carry nothing this class uses.
constexpr std::size_t UnusedFrom = 14;
constexpr std::size_t UnusedCount = 6;
// This probe needs time to answer a range command.
constexpr uint32_t RangeReplyPauseMs = 50;
}  // namespace

TFamily1975::TFamily1975(int) : TFamilySingle(0) {}

StatusCode TFamily1975::ReadField() {
    // The flags describe this reading only, so a saturated or low reading is
    // reported as such and not as a good one.
    Put(OverRange, 0);
    Put(UnderRangeAxes, 0);
    if (!Connected) return Status::NotConnected;
    OverrangeSeen = 0;
    const StatusCode s = ReadWithAutoRange();
    if (Get(OverRange) == 1) return Status::OverRange;
    if (Get(UnderRangeAxes) == 7) return Status::UnderRange;
    return s;
}

StatusCode TFamily1975::ReadWithAutoRange() {
    StatusCode s = ReadDataFrame();
    int steps = 0;
    while (s == Status::OutOfRange) {
        if (++steps > MaxRangeSteps) return EndRangeSteps();
        StepRange(0, RangeReplyPauseMs);
        s = ReadDataFrame();
    }
    return s;
}

StatusCode TFamily1975::ReadDataFrame() {
    std::string frame;
    StatusCode s = Transact("D2\r", 250, LongFrameLength, frame);
    if (s != Status::Ok) return s;
    frame.erase(UnusedFrom, UnusedCount);
    if (frame[14] == 'F')
        s = Status::BatteryFailure;
    else if (frame[14] == 'W')
        s = Status::BatteryWarning;
    if (ParseFieldReply(frame, 0) == 1) return Status::OutOfRange;
    ResponseLog += frame + "\r\n";
    return s;
}

StatusCode TFamily1975::SetRange(int range) {
    if (range == 0) {
        Put(Range, 0);
        return Status::Ok;
    }
    if (range >= 1 && range <= 5) {
        const StatusCode s = SetFixedRange(range);
        if (s == Status::Ok) Put(Range, range);
        return s;
    }
    return Status::InvalidParameter;
}
