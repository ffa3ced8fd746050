#include "Serve.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "HttpServer.h"

namespace asio = boost::asio;

bool ProbeList(const Context &c, std::vector<ProbeEntry> &probes, std::string &error) {
    probes.clear();
    if (c.Args.Has("probe") && (c.Args.Has("model") || c.Args.Has("connection"))) {
        error = "--probe and --model/--connection exclude each other";
        return false;
    }
    std::vector<ProbeTarget> targets;
    if (!ProbeTargets(c, targets, error)) return false;
    for (const ProbeTarget &t : targets) probes.push_back({t.Model, t.Connection});
    return true;
}

namespace {

// "HOST:PORT", "[V6]:PORT"; "localhost" stands for 127.0.0.1.
bool ParseListen(const std::string &text, asio::ip::tcp::endpoint &endpoint) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    int number = 0;
    if (!ParseInt(port, number) || number < 0 || number > 65535) return false;
    if (host == "localhost") host = "127.0.0.1";
    boost::system::error_code ec;
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) return false;
    endpoint = asio::ip::tcp::endpoint(address, static_cast<unsigned short>(number));
    return true;
}

// Tokens travel in URLs and headers, so they keep to characters that need
// no escaping in either.
bool TokenUsable(const std::string &token) {
    if (token.size() < 8) return false;
    for (char c : token)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c == '~'))
            return false;
    return true;
}

enum class TokenFound { None, Found, Unreadable };

// The token from --token, --token-file or ZELPROBE_TOKEN (in that order);
// source names where it came from, for a message.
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
        if (!std::getline(in, token)) token.clear();  // an empty file: no usable token
        // The first line, as an editor or `echo` leaves it.
        while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t'))
            token.pop_back();
        return TokenFound::Found;
    }
    const char *environment = std::getenv("ZELPROBE_TOKEN");
    if (environment && *environment) {
        token = environment;
        source = "ZELPROBE_TOKEN";
        return TokenFound::Found;
    }
    return TokenFound::None;
}

}  // namespace

int RunServe(Context &c) {
    const ParsedArgs &a = c.Args;
    ServerSettings settings;
    if (a.Has("interval") && (!ParseDouble(a.Get("interval", ""), settings.Interval) || settings.Interval < 0.02 ||
                              settings.Interval > 86400))
        return UsageError("--interval needs seconds between 0.02 and 86400");
    if (a.Has("window") &&
        (!ParseDouble(a.Get("window", ""), settings.Window) || settings.Window < 1 || settings.Window > 86400))
        return UsageError("--window needs seconds between 1 and 86400");
    if (a.Has("limit")) {
        if (!ParseDouble(a.Get("limit", ""), settings.Limit) || !(settings.Limit > 0))
            return UsageError("--limit needs a field value above 0");
        settings.HasLimit = true;
    }
    const std::string listen = a.Get("listen", "127.0.0.1:8080");
    if (!ParseListen(listen, settings.Endpoint)) return UsageError("--listen needs HOST:PORT, not \"" + listen + "\"");
    if (a.Has("token") && a.Has("token-file")) return UsageError("--token and --token-file exclude each other");
    std::string source, tokenError;
    const TokenFound found = FindToken(a, settings.Token, source, tokenError);
    if (found == TokenFound::Unreadable) {
        std::fprintf(stderr, "zelprobe: %s\n", tokenError.c_str());
        return ExitFile;
    }
    if (found == TokenFound::Found && !TokenUsable(settings.Token))
        return UsageError(source + " needs 8 or more letters, digits or - . _ ~");
    if (!settings.Endpoint.address().is_loopback() && settings.Token.empty())
        return UsageError("serving on " + listen + ", beyond this machine, needs a token (--token-file FILE or " +
                          "ZELPROBE_TOKEN)");
    std::vector<ProbeEntry> entries;
    std::string error;
    if (!ProbeList(c, entries, error)) return UsageError(error);

    asio::io_context io;
    Monitor monitor(entries, settings.Interval, c.Name);
    HttpServer server(io, monitor, settings);
    // The port first: when it is taken, no probe has been touched.
    if (!server.Listen(error)) {
        std::fprintf(stderr, "zelprobe: cannot listen on %s: %s\n", listen.c_str(), error.c_str());
        return ExitFile;
    }
    // Taken from here on, so a stop during the probes' creation still
    // removes them.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code &ec, int) {
        if (ec) return;
        server.Stop();
        io.stop();
    });
    bool tracing = false;
    if (a.Has("trace")) {
        int s = ZELX_SetTrace(a.Get("trace", "").c_str());
        if (s != 0) return ReportStatus("starting the trace", s);
        tracing = true;
    }
    int status = 0;
    if (!monitor.Open(error, status)) {
        if (tracing) ZELX_SetTrace(nullptr);
        return ReportStatus(error.c_str(), status);
    }

    monitor.Start([&server](const ProbeState &p, const Sample &s) { server.Publish(p, s); });
    server.Start();

    const asio::ip::tcp::endpoint local = server.LocalEndpoint();
    std::string host = local.address().to_string();
    if (local.address().is_v6()) host = "[" + host + "]";
    std::printf("zelprobe: serving %zu probe%s on http://%s:%u/%s (Ctrl-C stops)\n", entries.size(),
                entries.size() == 1 ? "" : "s", host.c_str(), static_cast<unsigned>(local.port()),
                settings.Token.empty() ? "" : " with a token");
    std::fflush(stdout);

    io.run();
    monitor.Close();
    if (tracing) ZELX_SetTrace(nullptr);
    return ExitOk;
}
