#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Mqtt.h"

std::string MqttTopicName(const std::string &name) {
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-')
            out += c;
        else if ((u & 0xC0) != 0x80)  // one '_' per UTF-8 character, not per byte
            out += '_';
    }
    return out.empty() ? "_" : out;
}

namespace {

std::string AsciiLower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whether the text before the first '/' of the authority holds a user:password@:
// checked before any message quotes the URL, so that none ever shows one.
bool HoldsCredentials(const std::string &url) {
    const std::size_t scheme = url.find("://");
    const std::size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = url.find('/', from);
    return url.substr(from, end == std::string::npos ? std::string::npos : end - from).find('@') != std::string::npos;
}

// Valid UTF-8 without control characters: what a broker takes in a topic.
bool TopicText(const std::string &text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t code = length == 1 ? c : c & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t >> 6) != 0x2) return false;
            code = (code << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates, beyond U+10FFFF and the C1 controls.
        static const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
            (code >= 0x80 && code <= 0x9F))
            return false;
        i += length;
    }
    return true;
}

bool ParseUrl(const std::string &url, MqttSettings &s, std::string &error) {
    if (HoldsCredentials(url)) {
        error =
            "--mqtt takes no credentials in the URL; use ZELPROBE_MQTT_USERNAME with ZELPROBE_MQTT_PASSWORD or "
            "--mqtt-password-file";
        return false;
    }
    const std::size_t scheme = url.find("://");
    // Schemes are case-insensitive.
    const std::string kind = scheme == std::string::npos ? std::string() : AsciiLower(url.substr(0, scheme));
    if (kind != "mqtt" && kind != "mqtts") {
        error = "--mqtt needs mqtt://HOST:PORT or mqtts://HOST:PORT, not \"" + url + "\"";
        return false;
    }
    s.Tls = kind == "mqtts";
    s.Port = s.Tls ? 8883 : 1883;
    std::string rest = url.substr(scheme + 3);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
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
    // A broker drops the connection over such a topic, again at every
    // reconnection: refused here instead of never delivering.
    if (!TopicText(s.Prefix)) {
        error = "--mqtt-topic needs a prefix in UTF-8 without control characters";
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
