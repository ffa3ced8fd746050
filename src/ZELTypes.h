// Types shared by every layer of the library.
#pragma once
#include <cstdint>

using StatusCode = uint8_t;

// A failure raised inside the serial layer, carrying its status code. It is
// caught by the serial channel and by the probe factory, never by a host.
struct PSFlags {
    StatusCode Code;
};

// Operations run on a probe's worker thread.
enum OperationCode : int32_t {
    OpReadField = 0,
    OpInitialize = 1,
    OpReadBattery = 2,
    OpReadTemperature = 3,
    OpSetRange = 4,
    OpSetUnits = 5,
    OpWriteCoefficients = 6,
    OpCheckCoefficients = 7,
    OpReadString = 8,
};

// Status codes the library itself refers to by name.
namespace Status {
constexpr StatusCode Ok = 0;
constexpr StatusCode BadHandle = 1;
constexpr StatusCode UnknownModel = 2;
constexpr StatusCode CannotOpenPort = 3;
constexpr StatusCode NotConnected = 4;
constexpr StatusCode BadResponse = 5;
constexpr StatusCode Busy = 7;
constexpr StatusCode NoManager = 8;
constexpr StatusCode NoResponse = 9;
constexpr StatusCode OutOfRange = 10;
constexpr StatusCode InvalidParameter = 11;
constexpr StatusCode InvalidGain = 12;
constexpr StatusCode CloseError = 13;
constexpr StatusCode PurgeError = 14;
constexpr StatusCode PortError = 15;
constexpr StatusCode WriteError = 16;
constexpr StatusCode ReadError = 17;
constexpr StatusCode ThreadError = 19;
constexpr StatusCode BadConnection = 20;
constexpr StatusCode CannotSet = 21;
constexpr StatusCode ModelNotSupported = 22;
constexpr StatusCode CannotOpenFile = 23;
constexpr StatusCode CoefficientMismatch = 24;
constexpr StatusCode CoefficientLength = 25;
constexpr StatusCode OverRange = 26;
constexpr StatusCode UnderRange = 27;
constexpr StatusCode NotAvailable = 28;
constexpr StatusCode BatteryFailure = 29;
constexpr StatusCode BatteryWarning = 30;
constexpr StatusCode CorrectionNotLoaded = 31;
constexpr StatusCode FrequencyOutOfRange = 32;
constexpr StatusCode CorrectionNotAvailable = 33;
}  // namespace Status
