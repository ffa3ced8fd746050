/*
 * Turns the text of the options into what a server needs: an address to bind and a token to ask
 * for. ParseListen splits and checks the address without resolving names, FindToken fetches a
 * token from the first source that is present, and TokenUsable judges its form. FindToken doesn't
 * call TokenUsable, so its caller must check a found token.
 */
#include "Listen.h"

#include <boost/asio/ip/address.hpp>
#include <cstdlib>
#include <fstream>

namespace asio = boost::asio;

bool ParseListen(const std::string &text, asio::ip::tcp::endpoint &endpoint) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        // "[::1]:80" has its bracket at 4, so the host is "::1" and the port text starts at 6.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        // A second colon means a bare IPv6 address, where host and port can't be told apart.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    int number = 0;
    // Port 0 passes: the system then picks a free port when binding.
    if (!ParseInt(port, number) || number < 0 || number > 65535) return false;
    if (host == "localhost") host = "127.0.0.1";
    boost::system::error_code ec;
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) return false;
    endpoint = asio::ip::tcp::endpoint(address, static_cast<unsigned short>(number));
    return true;
}

bool TokenUsable(const std::string &token) {
    if (token.size() < 8) return false;
    for (char c : token)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c == '~'))
            return false;
    return true;
}

TokenFound FindToken(const ParsedArgs &a, std::string &token, std::string &source, std::string &error) {
    if (a.Has("token")) {
        token = a.Get("token", "");
        source = "--token";
        return TokenFound::Found;
    }
    if (a.Has("token-file")) {
        const std::string path = a.Get("token-file", "");
        source = "the token in " + path;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = path + ": cannot be read";
            return TokenFound::Unreadable;
        }
        // Still Found, so an empty file doesn't fall through to the environment.
        if (!std::getline(in, token)) token.clear();  // an empty file: no usable token
        // The first line, as an editor or `echo` leaves it.
        while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t'))
            token.pop_back();
        return TokenFound::Found;
    }
    const char *environment = std::getenv("ZELPROBE_TOKEN");
    // An empty variable counts as unset, unlike an empty --token, which is Found.
    if (environment && *environment) {
        token = environment;
        source = "ZELPROBE_TOKEN";
        return TokenFound::Found;
    }
    return TokenFound::None;
}
