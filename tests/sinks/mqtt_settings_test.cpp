// The MQTT settings a command takes from its options: the URL (never quoted
// with a password in it), the topic prefix a broker can take, and probe
// names as topic levels.
#include <gtest/gtest.h>

#include <string>

#include "Mqtt.h"

namespace {

ParsedArgs Args(const std::string &url, const char *topic = nullptr) {
    ParsedArgs a;
    a.Values["mqtt"] = url;
    if (topic) a.Values["mqtt-topic"] = topic;
    return a;
}

TEST(MqttSettings, AUrlWithCredentialsIsRefusedWithoutQuotingThem) {
    const char *const urls[] = {
        "tcp://bench:PW-secret@127.0.0.1:1883", "MQTT://bench:PW-secret@127.0.0.1:1883",
        "mqtt://bench:PW-secret@127.0.0.1",     "bench:PW-secret@127.0.0.1:1883",
        "mqtts://:PW-secret@broker.lab/",       "ws://bench:PW-secret@broker.lab:9001/mqtt",
    };
    for (const char *url : urls) {
        MqttSettings s;
        std::string error;
        bool fileError = true;
        EXPECT_FALSE(MqttSettingsFrom(Args(url), "bench1", s, error, fileError)) << url;
        EXPECT_FALSE(fileError) << url;
        EXPECT_NE(error.find("no credentials"), std::string::npos) << error;
        EXPECT_EQ(error.find("PW-secret"), std::string::npos) << "the password is echoed: " << error;
    }
}

TEST(MqttSettings, SchemesAreCaseInsensitiveAndOthersRefused) {
    const struct {
        const char *Url;
        bool Taken;
        bool Tls;
        int Port;
    } cases[] = {
        {"mqtt://127.0.0.1:1884", true, false, 1884}, {"MQTT://127.0.0.1", true, false, 1883},
        {"MqTtS://broker.lab", true, true, 8883},     {"tcp://127.0.0.1:1883", false, false, 0},
        {"127.0.0.1:1883", false, false, 0},
    };
    for (const auto &c : cases) {
        MqttSettings s;
        std::string error;
        bool fileError = false;
        EXPECT_EQ(MqttSettingsFrom(Args(c.Url), "bench1", s, error, fileError), c.Taken) << c.Url << ": " << error;
        if (c.Taken) {
            EXPECT_EQ(s.Tls, c.Tls) << c.Url;
            EXPECT_EQ(s.Port, c.Port) << c.Url;
        }
    }
}

// A broker closes the connection over a topic that is not UTF-8 or holds
// a control character, again at every reconnection: such a prefix is
// refused at the start.
TEST(MqttSettings, APrefixTheBrokerCannotTakeIsRefusedAtTheStart) {
    const struct {
        const char *Prefix;
        bool Taken;
    } cases[] = {
        {"lab/bench1", true},
        {"lab/b\xc3\xa4nk", true},        // UTF-8
        {"lab/\xf0\x9f\x93\xa1", true},   // four bytes
        {"lab/b\xe4nk", false},           // Windows-1252, not UTF-8
        {"lab/\xc3", false},              // cut short
        {"lab/\xc0\xaf", false},          // an overlong '/'
        {"lab/\xed\xa0\x80", false},      // a surrogate
        {"lab/\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"lab/a\tb", false},              // a control character
        {"lab/a\x7f", false},             // DEL
        {"lab/\xc2\x85", false},          // a C1 control (NEL)
        {"lab/+", false},
        {"lab/#", false},
        {"/lab", false},
    };
    for (const auto &c : cases) {
        MqttSettings s;
        std::string error;
        bool fileError = false;
        EXPECT_EQ(MqttSettingsFrom(Args("mqtt://127.0.0.1", c.Prefix), "bench1", s, error, fileError), c.Taken)
            << c.Prefix << ": " << error;
        if (!c.Taken) {
            EXPECT_NE(error.find("--mqtt-topic"), std::string::npos) << error;
        }
    }
}

TEST(MqttSettings, ATopicLevelHasOneUnderscorePerCharacter) {
    const std::pair<const char *, const char *> cases[] = {
        {"COM3", "COM3"},
        {"rfc2217://lab-srv:4001", "rfc2217___lab-srv_4001"},
        {"ASRL7::Bench \xc2\xb5\xc2\xb2-lab", "ASRL7__Bench___-lab"},
        {"\xf0\x9f\x93\xa1", "_"},
        {"", "_"},
    };
    for (const auto &c : cases) EXPECT_EQ(MqttTopicName(c.first), c.second) << c.first;
}

}  // namespace
