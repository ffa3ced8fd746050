// The MQTT sink: turns the engine's records into the messages of the
// publisher (a reading per reading, the probe's retained state when its
// identity, units or health change). Write only hands a message over; the
// publisher's own queue rides out a broker that is away.
#pragma once
#include <map>
#include <memory>
#include <mutex>

#include "../acquire/Sink.h"
#include "Mqtt.h"

class MqttSink : public Acquire::Sink {
public:
    explicit MqttSink(MqttSettings settings) : Settings(std::move(settings)) {}
    std::string Name() const override { return "mqtt"; }
    // Connects; false when the broker refuses (a wrong password, a
    // certificate that does not verify) or the queue folder cannot be used.
    bool Open(const Acquire::Session &session, std::string &error) override;
    Result Write(const Acquire::Record &record) override;
    void Close() override;
    SinkMetrics Metrics() const;

private:
    MqttSettings Settings;
    std::unique_ptr<MqttPublisher> Publisher;
    mutable std::mutex Lock;  // Publisher's life against Metrics from another thread
};
