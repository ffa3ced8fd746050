// The little JSON the command line writes (the monitor's API, the MQTT
// messages, the exposure figures) and the flat request objects the monitor's
// POST endpoints read.
#pragma once
#include <map>
#include <string>

namespace Json {

// A JSON string literal of a UTF-8 text, quotes included; a byte that is not
// part of well-formed UTF-8 becomes U+FFFD, so the answer is always UTF-8.
std::string Quote(const std::string &text);
// A number as JSON; NaN and infinities, which JSON lacks, become null.
std::string Number(double value);

// The 8-bit texts of the library (Windows-1252) as UTF-8.
std::string FromAnsi(const std::string &ansi);

// One member value of a flat request object, as its JSON text.
struct Value {
    enum Kind { String, Number, Literal, Nested } Type = Literal;
    std::string Text;  // strings decoded, others as written
};

// Parses a whole text that must be one object whose member values are
// strings, numbers, true/false/null (nested objects and arrays are refused,
// as no endpoint takes them). Duplicate names are refused too.
bool ParseObject(const std::string &text, std::map<std::string, Value> &members, std::string &error);

// An integer member: present, a JSON number without fraction or exponent,
// within int.
bool IntegerMember(const std::map<std::string, Value> &members, const std::string &name, int &value);

}  // namespace Json
