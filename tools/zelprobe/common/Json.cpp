/*
 * Writes JSON strings and numbers and reads one flat JSON object into a map. Quote relies on
 * Utf8Length to tell sequences it may copy from bytes it must replace. ParseObject drives a
 * Reader, whose one cursor moves forward over the text; each token method skips leading blanks and
 * then consumes what it recognises. Numbers stay text in the map until IntegerMember converts one,
 * so the range is checked only where an int is wanted.
 */
#include "Json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Text.h"

namespace Json {

namespace {

// The length of the well-formed UTF-8 sequence at text[at], 0 when there is
// none (a stray byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t Utf8Length(const std::string &text, std::size_t at) {
    // Compared as unsigned, because a plain char may be signed and bytes from 0x80 up would then
    // be negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII; 80 to BF are
    // continuation bytes and cannot lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong (under U+0800); after ED one above 9F
        // would be a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong (under U+10000); after F4 one above 8F
        // would pass U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below: it keeps a sequence cut off by the end of the text from being
    // read past it.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string Quote(const std::string &text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            // Outside texts (a refused name, a member of a request) may be any
            // bytes; the answer stays UTF-8, each stray byte a replacement mark.
            const std::size_t length = Utf8Length(text, at);
            // Only the one byte is replaced and scanning resumes at the next. E2 82 followed by a
            // quote gives two marks, and the quote is still escaped rather than swallowed by the
            // cut sequence.
            if (length == 0) {
                out += "\\ufffd";
            } else {
                out.append(text, at, length);
                // The loop's own ++at steps over the last byte of the sequence.
                at += length - 1;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string Number(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    // Seven significant digits: 1234.56789 is written as 1234.568, and large values get an
    // exponent, which JSON also allows.
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

std::string FromAnsi(const std::string &ansi) {
    return AnsiToUtf8(ansi);
}

namespace {

// A forward-only cursor over a text it merely refers to, so the text must outlive it. Take and
// Word leave the cursor on the token when they do not match, so another alternative can be tried;
// String and NumberText may fail halfway, after which parsing has to stop.
class Reader {
public:
    explicit Reader(const std::string &text) : Text(text) {}

    void Blanks() {
        while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\r' || Text[At] == '\n')) ++At;
    }
    bool Take(char c) {
        Blanks();
        if (At < Text.size() && Text[At] == c) {
            ++At;
            return true;
        }
        return false;
    }
    bool End() {
        Blanks();
        return At == Text.size();
    }
    // Looks without consuming; the '\0' given at the end starts no JSON value, so ParseObject then
    // reports a malformed value.
    char Peek() {
        Blanks();
        return At < Text.size() ? Text[At] : '\0';
    }

    // Appends to out, so callers pass an empty string, and a failure can leave a partial text
    // there. Bytes from 0x80 up are copied unchecked.
    bool String(std::string &out) {
        if (!Take('"')) return false;
        while (At < Text.size()) {
            unsigned char c = static_cast<unsigned char>(Text[At++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (At >= Text.size()) return false;
            char e = Text[At++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    if (At + 4 > Text.size()) return false;
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        char h = Text[At++];
                        code <<= 4;
                        if (h >= '0' && h <= '9')
                            code |= static_cast<unsigned>(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            code |= static_cast<unsigned>(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            code |= static_cast<unsigned>(h - 'A' + 10);
                        else
                            return false;
                    }
                    // Names and values here are ASCII; anything else is
                    // kept as a marker rather than decoded.
                    out += code < 0x80 ? static_cast<char>(code) : '?';
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    // The JSON number grammar exactly: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool NumberText(std::string &out) {
        Blanks();
        std::size_t start = At;
        auto digits = [&]() {
            std::size_t from = At;
            while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9') ++At;
            return At > from;
        };
        if (At < Text.size() && Text[At] == '-') ++At;
        // A leading zero stands alone: of 01 only the 0 is taken, and ParseObject then fails on
        // the 1 where it expects a comma or brace.
        if (At < Text.size() && Text[At] == '0')
            ++At;
        else if (!digits())
            return false;
        if (At < Text.size() && Text[At] == '.') {
            ++At;
            if (!digits()) return false;
        }
        if (At < Text.size() && (Text[At] == 'e' || Text[At] == 'E')) {
            ++At;
            if (At < Text.size() && (Text[At] == '+' || Text[At] == '-')) ++At;
            if (!digits()) return false;
        }
        out = Text.substr(start, At - start);
        return true;
    }

    bool Word(const char *word) {
        Blanks();
        std::size_t n = std::char_traits<char>::length(word);
        // At never exceeds the text's size, so compare cannot throw, and a rest shorter than the
        // word simply differs. What follows the word is not examined: truex fails at the caller's
        // next comma or brace.
        if (Text.compare(At, n, word) != 0) return false;
        At += n;
        return true;
    }

private:
    const std::string &Text;
    std::size_t At = 0;
};

}  // namespace

// On failure members may hold those read before the fault, so they are meaningful only after true.
bool ParseObject(const std::string &text, std::map<std::string, Value> &members, std::string &error) {
    Reader r(text);
    members.clear();
    if (!r.Take('{')) {
        error = "the body is not a JSON object";
        return false;
    }
    // The empty object is settled here so that the loop can insist on a name each time round; a
    // trailing comma as in {"a":1,} therefore fails.
    if (!r.Take('}')) {
        for (;;) {
            std::string name;
            if (!r.String(name) || !r.Take(':')) {
                error = "malformed JSON: expected \"name\": value";
                return false;
            }
            Value v;
            char c = r.Peek();
            if (c == '"') {
                v.Type = Value::String;
                if (!r.String(v.Text)) {
                    error = "malformed JSON string";
                    return false;
                }
            } else if (c == '{' || c == '[') {
                error = "member \"" + name + "\" may not be an object or array";
                return false;
            } else if (r.Word("true") || r.Word("false") || r.Word("null")) {
                v.Type = Value::Literal;
            } else if (r.NumberText(v.Text)) {
                v.Type = Value::Number;
            } else {
                error = "malformed JSON value of \"" + name + "\"";
                return false;
            }
            // emplace does not overwrite an existing name; its false result is what reveals the
            // duplicate.
            if (!members.emplace(name, v).second) {
                error = "member \"" + name + "\" given twice";
                return false;
            }
            if (r.Take(',')) continue;
            if (r.Take('}')) break;
            error = "malformed JSON: expected , or }";
            return false;
        }
    }
    if (!r.End()) {
        error = "text after the JSON object";
        return false;
    }
    return true;
}

// Leaves value untouched on failure, so a caller's default survives. A quoted "5" is a String and
// is refused.
bool IntegerMember(const std::map<std::string, Value> &members, const std::string &name, int &value) {
    auto it = members.find(name);
    if (it == members.end() || it->second.Type != Value::Number) return false;
    const std::string &t = it->second.Text;
    // Refuses 5.0 and 1e3 too, though their values are whole.
    if (t.find_first_of(".eE") != std::string::npos) return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    // long long holds values beyond int, so 2147483648 converts without an error and is refused by
    // the range test; errno catches still longer ones.
    if (errno != 0 || *end != '\0' || v < -2147483647LL - 1 || v > 2147483647LL) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace Json
