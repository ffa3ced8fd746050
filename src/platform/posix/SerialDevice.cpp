#include "../SerialDevice.h"

namespace Platform {

// Placeholder until the termios device lands.
std::unique_ptr<SerialDevice> OpenSerialDevice(const char *) { return nullptr; }
std::string DevicePathForPort(const char *portName) { return portName; }

}  // namespace Platform
