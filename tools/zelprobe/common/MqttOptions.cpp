/*
 * Turns the MQTT options into settings or an exit code, printing the reason itself so that the
 * caller only has to stop. Settings are reset first, so a run without --mqtt leaves nothing from
 * the caller.
 */
#include "MqttOptions.h"

#include <cstdio>

#include "../host/Host.h"
#include "Context.h"

const char *const MqttOptionNames[4] = {"mqtt", "mqtt-topic", "mqtt-ca", "mqtt-password-file"};

bool ParseMqttOptions(const ParsedArgs &a, const std::string &queueFolder, MqttSettings &settings, int &code) {
    settings = MqttSettings();
    if (!a.Has("mqtt")) {
        // A companion option alone is an error rather than silently ignored; "mqtt" is in the list
        // too but cannot match here.
        for (const char *o : MqttOptionNames)
            if (a.Has(o)) {
                code = UsageError(std::string("--") + o + " needs --mqtt");
                return false;
            }
        return true;
    }
    if (!MqttBuilt()) {
        std::fprintf(stderr, "zelprobe: MQTT is not part of this build\n");
        code = ExitUsage;
        return false;
    }
    std::string error;
    bool fileError = false;
    if (!MqttSettingsFrom(a, Host::Hostname(), settings, error, fileError)) {
        if (fileError) {
            std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
            code = ExitFile;
        } else {
            code = UsageError(error);
        }
        return false;
    }
    const std::string passwordFile = a.Get("mqtt-password-file", "");
    // Only a warning: the command goes on with the file as it is.
    if (!passwordFile.empty() && Host::OpenToOthers(passwordFile))
        std::fprintf(stderr,
                     "zelprobe: warning: %s, which holds the broker password, is open to users beyond its owner "
                     "and group (chmod 600 it)\n",
                     passwordFile.c_str());
    // Set last, since the reset above would clear it.
    settings.QueueFolder = queueFolder;
    return true;
}
