// The traffic log of an emulated line and its one-line text form. Header
// only and free of OS calls: the test side decodes it on every platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct TrafficEntry {
    // '<' a command the model received, '?' bytes ignored because they came
    // at another rate than the model's, '>' a reply line sent.
    char Kind = '<';
    uint32_t Baud = 0;  // the line rate the bytes came at; 0 for replies
    std::string Text;
    // Microseconds on the monotonic clock: for '<' when the line read the
    // command's last bytes, for '>' when the reply's last byte was written;
    // 0 where nothing stamped it. Kept out of the text form.
    uint64_t AtUs = 0;
};

// Printable without blanks or line ends: \\ \r \n \s (blank) \xHH.
inline std::string EscapeBytes(const std::string &bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == ' ') out += "\\s";
        else if (u > 0x20 && u < 0x7F) out += c;
        else {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// The inverse of EscapeBytes; an unknown or cut escape stands for itself.
inline std::string UnescapeBytes(const std::string &text) {
    std::string out;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        if (e == '\\') out += '\\';
        else if (e == 'r') out += '\r';
        else if (e == 'n') out += '\n';
        else if (e == 's') out += ' ';
        else if (e == 'x' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            out += '\\';
            out += e;
        }
    }
    return out;
}

// "<9600:R1\r", "?2800:I\r", ">:R1\r".
inline std::string EncodeEntry(const TrafficEntry &entry) {
    std::string out(1, entry.Kind);
    if (entry.Kind != '>') out += std::to_string(entry.Baud);
    out += ':';
    return out + EscapeBytes(entry.Text);
}

inline bool DecodeEntry(const std::string &word, TrafficEntry &entry) {
    const std::size_t colon = word.find(':');
    if (word.empty() || colon == std::string::npos) return false;
    const char kind = word[0];
    if (kind != '<' && kind != '?' && kind != '>') return false;
    entry.Kind = kind;
    entry.Baud = 0;
    for (std::size_t i = 1; i < colon; ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        entry.Baud = entry.Baud * 10 + static_cast<uint32_t>(word[i] - '0');
    }
    entry.Text = UnescapeBytes(word.substr(colon + 1));
    return true;
}

}  // namespace emu
