#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Mqtt.h"

std::string MqttTopicName(const std::string &name) {
    std::string out = name;
    for (char &c : out)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            c = '_';
    return out.empty() ? "_" : out;
}

namespace {

bool ParseUrl(const std::string &url, MqttSettings &s, std::string &error) {
    const std::size_t scheme = url.find("://");
    const std::string kind = scheme == std::string::npos ? std::string() : url.substr(0, scheme);
    if (kind != "mqtt" && kind != "mqtts") {
        error = "--mqtt needs mqtt://HOST:PORT or mqtts://HOST:PORT, not \"" + url + "\"";
        return false;
    }
    s.Tls = kind == "mqtts";
    s.Port = s.Tls ? 8883 : 1883;
    std::string rest = url.substr(scheme + 3);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('@') != std::string::npos) {
        error =
            "--mqtt takes no credentials in the URL; use ZELPROBE_MQTT_USERNAME with ZELPROBE_MQTT_PASSWORD or "
            "--mqtt-password-file";
        return false;
    }
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos)
            rest.clear();
        else {
            s.Host = rest.substr(1, close - 1);
            if (close + 1 < rest.size()) {
                if (rest[close + 1] != ':') s.Host.clear();
                port = rest.substr(close + 2);
            }
        }
    } else {
        const std::size_t colon = rest.find(':');
        s.Host = rest.substr(0, colon);
        if (colon != std::string::npos) port = rest.substr(colon + 1);
    }
    if (s.Host.empty() || s.Host.find('/') != std::string::npos) {
        error = "--mqtt needs a host: mqtt://HOST:PORT, not \"" + url + "\"";
        return false;
    }
    if (!port.empty() && (!ParseInt(port, s.Port) || s.Port < 1 || s.Port > 65535)) {
        error = "--mqtt needs a port from 1 to 65535, not \"" + port + "\"";
        return false;
    }
    return true;
}

}  // namespace

bool MqttSettingsFrom(const ParsedArgs &args, const std::string &hostname, MqttSettings &s, std::string &error,
                      bool &fileError) {
    fileError = false;
    s.Url = args.Get("mqtt", "");
    if (!ParseUrl(s.Url, s, error)) return false;
    s.Prefix = args.Get("mqtt-topic", "zelprobe/" + MqttTopicName(hostname));
    while (!s.Prefix.empty() && s.Prefix.back() == '/') s.Prefix.pop_back();
    if (s.Prefix.empty() || s.Prefix.find_first_of("+#") != std::string::npos || s.Prefix[0] == '/') {
        error = "--mqtt-topic needs a prefix without + or # and not starting with /";
        return false;
    }
    if (args.Has("mqtt-ca")) {
        if (!s.Tls) {
            error = "--mqtt-ca needs an mqtts:// URL";
            return false;
        }
        s.Ca = args.Get("mqtt-ca", "");
        std::ifstream probe(s.Ca);
        if (!probe) {
            error = "cannot read " + s.Ca + ": " + std::strerror(errno);
            fileError = true;
            return false;
        }
    }
    if (const char *u = std::getenv("ZELPROBE_MQTT_USERNAME")) s.Username = u;
    if (args.Has("mqtt-password-file")) {
        const std::string path = args.Get("mqtt-password-file", "");
        std::ifstream in(path);
        if (!in) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            fileError = true;
            return false;
        }
        std::getline(in, s.Password);
        if (!s.Password.empty() && s.Password.back() == '\r') s.Password.pop_back();
    } else if (const char *p = std::getenv("ZELPROBE_MQTT_PASSWORD")) {
        s.Password = p;
    }
    if (!s.Password.empty() && s.Username.empty()) {
        error = "a broker password needs its user name in ZELPROBE_MQTT_USERNAME";
        return false;
    }
    s.ClientId = "zelprobe-" + MqttTopicName(hostname);
    return true;
}
