// The MQTT options of `serve` and `log` (--mqtt and its companions), read
// once for both.
#pragma once
#include <string>

#include "../sinks/Mqtt.h"
#include "Options.h"

// False when the command must end, with its exit code and the reason
// printed: 1 for a wrong option or a build without MQTT, 3 for a file that
// cannot be read. Without --mqtt, true and settings.Url empty. A non-empty
// queueFolder keeps the queue and the sequence numbers there.
bool ParseMqttOptions(const ParsedArgs &a, const std::string &queueFolder, MqttSettings &settings, int &code);

// The Shared() names of those options, for a command's table.
extern const char *const MqttOptionNames[4];
