// Publishing readings to an MQTT broker: the settings a command takes from
// its options and the environment, and the publisher that sends them from a
// thread of its own, which owns the broker connection and its event loop. Readings wait in a queue while the broker is
// away and go out in order once it is back.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../common/Options.h"
#include "Metrics.h"

struct MqttSettings {
    std::string Url;  // as given, for messages
    bool Tls = false;
    std::string Host;
    int Port = 1883;
    std::string Ca;      // --mqtt-ca: the CA file the broker's certificate must chain to
    std::string Prefix;  // topic prefix, default zelprobe/HOSTNAME
    std::string Username, Password;
    std::string QueueFolder;                  // empty: the queue is in memory
    std::size_t MemoryLimit = 100000;         // messages held in memory
    std::uint64_t DiskLimit = 1024ull << 20;  // bytes of spool in QueueFolder
    std::size_t HandOver = 10000;             // readings waiting for the sink's thread
    std::string ClientId;
};

// Whether this build publishes at all (libmosquitto is there on Linux only).
bool MqttBuilt();

// A probe name (UTF-8) as one topic level: every character outside
// A-Z a-z 0-9 . _ - becomes one '_'.
std::string MqttTopicName(const std::string &name);

// From --mqtt and its companions, ZELPROBE_MQTT_USERNAME / ZELPROBE_MQTT_PASSWORD
// and --mqtt-password-file. False with the reason; fileError tells that the
// reason is a file that cannot be read (exit 3) rather than a wrong option.
bool MqttSettingsFrom(const ParsedArgs &args, const std::string &hostname, MqttSettings &settings, std::string &error,
                      bool &fileError);

class MqttPublisher {
public:
    virtual ~MqttPublisher() = default;
    // From any reading thread; never waits for the broker. json is an
    // object, to which the sink adds "seq".
    virtual void Reading(const std::string &probe, const std::string &json) = 0;
    // The probe's retained state (identity, units, online), sent again on
    // every connection.
    virtual void State(const std::string &probe, const std::string &json) = 0;
    virtual SinkMetrics Metrics() const = 0;
    // Sends what it can until the deadline, says offline, and disconnects.
    // False when the thread did not end within a second past the deadline
    // (stuck in a connection attempt): the publisher must then be left
    // undestroyed for the process's end.
    virtual bool Close(double seconds) = 0;
};

// Starts the sink and waits a few seconds for the broker's answer: null
// with the reason when the broker refuses the connection (a wrong password,
// a certificate that does not verify) or the queue folder cannot be used.
// A broker that does not answer yet is no failure: readings wait for it.
std::unique_ptr<MqttPublisher> OpenMqtt(const MqttSettings &settings, std::string &error);
