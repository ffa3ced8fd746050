// What the monitor's server and the logger's /metrics share about where
// they listen and who may ask.
#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "../common/Options.h"

// "HOST:PORT", "[V6]:PORT"; "localhost" stands for 127.0.0.1.
bool ParseListen(const std::string &text, boost::asio::ip::tcp::endpoint &endpoint);

// Tokens travel in URLs and headers, so they keep to characters that need
// no escaping in either: 8 or more letters, digits or - . _ ~.
bool TokenUsable(const std::string &token);

enum class TokenFound { None, Found, Unreadable };

// The token from --token, --token-file or ZELPROBE_TOKEN (in that order);
// source names where it came from, for a message.
TokenFound FindToken(const ParsedArgs &a, std::string &token, std::string &source, std::string &error);
