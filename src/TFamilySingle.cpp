#include "TFamilySingle.h"

TFamilySingle::TFamilySingle(int) : TFamily71xx(0) {}

StatusCode TFamilySingle::ReadField() {
    Put(FieldX, 0.0f);
    Put(FieldY, 0.0f);
    Put(FieldZ, 0.0f);
    Put(OverRange, 0);
    Put(UnderRangeAxes, 0);
    if (!Connected) return Status::NotConnected;
    OverrangeSeen = 0;
    const StatusCode s = ReadAxis(0);
    if (Get(OverRange) == 1) return Status::OverRange;
    if (Get(UnderRangeAxes) == 7) return Status::UnderRange;
    return s;
}

StatusCode TFamilySingle::AxisEnable(int mask) {
    if (SingleAxis == 1) return Status::NotAvailable;
    std::string command = "A";
    command += (mask & 4) ? 'E' : 'D';
    command += (mask & 2) ? 'E' : 'D';
    command += (mask & 1) ? 'E' : 'D';
    command += '\r';
    std::string reply;
    Transact(command.c_str(), 220, 2, reply);
    if (reply != ":A") return Status::NoResponse;
    Put(AxisMask, mask);
    return Status::Ok;
}

StatusCode TFamilySingle::FindPeakedAxis(int *axis) {
    if (SingleAxis == 1) return Status::NotAvailable;
    const StatusCode reading = TFamily71xx::ReadField();
    // A reading that lost a reply has zeroed axes, and no peak to report.
    const bool lost = reading != Status::Ok && reading != Status::OverRange && reading != Status::UnderRange &&
                      reading != Status::BatteryFailure && reading != Status::BatteryWarning;
    if (!lost) {
        *axis = 0;
        TProbeBase::FindPeakedAxis(axis);
    }
    // The axis-by-axis reading left only Z enabled: give the host its axes,
    // or say that the probe still reads Z alone.
    const StatusCode restore = AxisEnable(Get(AxisMask));
    if (lost) return reading;
    return restore;
}

StatusCode TFamilySingle::AxisEnableStatus(int *mask) {
    if (SingleAxis == 1) {
        *mask = 7;
        return Status::NotAvailable;
    }
    *mask = Get(AxisMask);
    return Status::Ok;
}
