// Renders a status code as its fixed description text.
#pragma once
#include <cstdint>
#include <string>

class TErrorHandler {
public:
    static void GetErrorDescription(int32_t code, std::string &text);
    // The message of a code 0..33 without the "Error# n" prefix.
    static const char *Message(uint32_t code);
};
