#include "TErrorHandler.h"

namespace {
const char *const Messages[34] = {
    "OK",
    "  Probe handle does not exist.  ",
    "  Probe model not recognized.  ",
    "  Unable to open communication port.  ",
    "  Probe not connected.  ",
    "  Probe response incorrect.  ",
    "  Operation Timeout.  ",
    "  Probe Busy.  ",
    "  Probe object does not exist.  ",
    "  Probe did not respond.  ",
    "  Probe out of Range.  ",
    "  Invalid input parameter.  ",
    "  Probe returning invalid gain setting.  Cycle probe power",
    "  Error in closing the comm port.  ",
    "  Unable to purge comm port.  ",
    "  Comm port error.  ",
    "  Error in writing to comm port.  ",
    "  Error in reading from comm port.  ",
    "  Laser current too high.  ",
    "  Internal thread error.  ",
    "  Bad connection string.  ",
    "  Value can't be set.  ",
    "  Probe model not supported.  ",
    "  Unable to open file.  ",
    "  Coefficients do not match.  ",
    "  Coefficient file string length error.  ",
    "  Probe is over range.  ",
    "  Probe is under range.  ",
    "  Probe function not available.  ",
    "  Probe battery failure.  ",
    "  Probe battery warning.  ",
    "  Correction data not loaded.  ",
    "  Frequency out of correction range.  ",
    "  Correction not available for this model.  ",
};
const char *const Unidentified = "  Unidentified error.";
}  // namespace

const char *TErrorHandler::Message(uint32_t code) {
    return code <= 33 ? Messages[code] : Unidentified;
}

void TErrorHandler::GetErrorDescription(int32_t code, std::string &text) {
    if (code == 0) {
        text = "OK";
        return;
    }
    text = "Error# " + std::to_string(code);
    text += Message(static_cast<uint32_t>(code));
}
