// The Windows builds: no MQTT client library comes from our package sources
// for them, so the commands refuse --mqtt before anything starts.
#include "Mqtt.h"

bool MqttBuilt() {
    return false;
}

std::unique_ptr<MqttPublisher> OpenMqtt(const MqttSettings &, std::string &error) {
    error = "MQTT is not part of this build";
    return nullptr;
}
