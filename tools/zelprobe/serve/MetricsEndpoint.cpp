/*
 * Serves a metrics text over HTTP or HTTPS from a thread of its own. Start checks the options in
 * turn, then builds an Endpoint, loads its certificate if asked, and runs it. The Endpoint owns
 * the I/O context, the server and the thread, and the caller keeps the endpoint up by holding the
 * returned pointer. Destroying it stops the server and waits for the thread.
 */
#include "MetricsEndpoint.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <thread>

#include "../commands/Command.h"
#include "HttpServer.h"
#include "Listen.h"

namespace asio = boost::asio;

namespace {

class Endpoint : public MetricsEndpoint {
public:
    explicit Endpoint(ServerSettings settings) : Server(Io, std::move(settings)) {}
    ~Endpoint() override {
        // Without a successful Run there is no thread to run a posted handler or to join.
        if (!Thread.joinable()) return;
        // Server.Stop belongs on the I/O thread, hence the post. Io.stop then makes run return
        // even with work pending, and the join keeps Server and Io alive until it has.
        asio::post(Io, [this] {
            Server.Stop();
            Io.stop();
        });
        Thread.join();
    }

    std::string Url() const override {
        // Asks the listener, not the settings, so a requested port 0 shows as the port really
        // bound.
        const asio::ip::tcp::endpoint local = Server.LocalEndpoint();
        std::string host = local.address().to_string();
        if (local.address().is_v6()) host = "[" + host + "]";
        return std::string(Server.Secure() ? "https" : "http") + "://" + host + ":" + std::to_string(local.port()) +
               "/metrics";
    }

    bool UseTls(std::string &error) { return Server.UseTls(error); }

    bool Run(std::function<std::string()> text, std::string &error) {
        // Set before the thread exists, so the two threads never touch it at once. The text
        // function is later called on the I/O thread, and whatever it reads must allow that.
        Server.SetMetrics(std::move(text));
        if (!Server.Listen(error)) return false;
        Server.Start();
        Thread = std::thread([this] { Io.run(); });
        return true;
    }

private:
    // Declared before Server, which keeps a reference to it: members are destroyed in reverse, so
    // Io outlives Server.
    asio::io_context Io;
    HttpServer Server;
    std::thread Thread;
};

}  // namespace

std::unique_ptr<MetricsEndpoint> MetricsEndpoint::Start(const ParsedArgs &a, const std::string &address,
                                                        std::function<std::string()> text, std::string &error,
                                                        int &code) {
    // Holds for the option errors below; file, certificate and listen failures replace it. It
    // stays set on success too, so code means something only when null is returned.
    code = ExitUsage;
    ServerSettings settings;
    if (!ParseListen(address, settings.Endpoint)) {
        error = "--metrics-listen needs HOST:PORT, not \"" + address + "\"";
        return nullptr;
    }
    std::string source;
    const TokenFound found = FindToken(a, settings.Token, source, error);
    if (found == TokenFound::Unreadable) {
        code = ExitFile;
        return nullptr;
    }
    if (found == TokenFound::Found && !TokenUsable(settings.Token)) {
        error = source + " needs 8 or more letters, digits or - . _ ~";
        return nullptr;
    }
    const bool beyond = !settings.Endpoint.address().is_loopback();
    if (beyond && settings.Token.empty()) {
        error = "--metrics-listen on " + address + ", beyond this machine, needs a token (ZELPROBE_TOKEN)";
        return nullptr;
    }
    // serve's rules for HTTPS: the token goes in clear over plain HTTP.
    const bool tls = a.Has("tls-cert") || a.Has("tls-key");
    if (tls && !(a.Has("tls-cert") && a.Has("tls-key"))) {
        error = "--tls-cert and --tls-key go together";
        return nullptr;
    }
    if (tls && !HttpServer::TlsBuilt()) {
        error = "HTTPS is not part of this build; serve /metrics on loopback behind a reverse proxy that speaks it "
                "(docs/windows.md)";
        return nullptr;
    }
    if (beyond && !tls && !a.Has("insecure-http")) {
        error = "--metrics-listen on " + address +
                " over plain HTTP sends the token in clear: give --tls-cert FILE --tls-key FILE, or --insecure-http "
                "where the network is trusted or a proxy in front speaks HTTPS";
        return nullptr;
    }
    settings.TlsCert = a.Get("tls-cert", "");
    settings.TlsKey = a.Get("tls-key", "");
    auto endpoint = std::make_unique<Endpoint>(settings);
    if (tls && !endpoint->UseTls(error)) {
        code = ExitFile;
        return nullptr;
    }
    if (!endpoint->Run(std::move(text), error)) {
        error = "cannot listen on " + address + ": " + error;
        code = ExitFile;
        return nullptr;
    }
    return endpoint;
}
