// The monitor's HTTP side: the page, the JSON API, the event stream. All of
// it runs on one I/O thread; the reading threads hand readings over by
// posting to it, so a slow client can never hold a reading up.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "ProbeStates.h"

struct ServerSettings {
    boost::asio::ip::tcp::endpoint Endpoint;
    std::string Token;  // empty: no token asked (loopback only)
    double Interval = 0.5;
    double Window = 300;
    bool HasLimit = false;
    double Limit = 0;
    // serve --standard: the page shows each probe's running average against
    // its reference level and warns when the average passes it.
    std::string Standard, StandardTitle, Frequency;
    // serve --tls-cert --tls-key: HTTPS with this certificate chain and key (PEM).
    std::string TlsCert, TlsKey;
};

class EventClient;
struct ServerTls;

class HttpServer {
public:
    HttpServer(boost::asio::io_context &io, ProbeStates &probes, ServerSettings settings);
    // Without probes: /metrics and /healthz only (a logger's health),
    // every other path not found.
    HttpServer(boost::asio::io_context &io, ServerSettings settings);
    ~HttpServer();

    // Whether this build speaks HTTPS (OpenSSL is there on Linux only).
    static bool TlsBuilt();
    // Loads the settings' certificate and key; false with the reason.
    bool UseTls(std::string &error);
    bool Secure() const { return Tls != nullptr; }
    // Binds and listens; false with the system's reason when it cannot.
    bool Listen(std::string &error);
    boost::asio::ip::tcp::endpoint LocalEndpoint() const;
    void Start();
    // Closes the listener and every connection; runs on the I/O thread.
    void Stop();

    // The text of GET /metrics, made on the I/O thread for each scrape.
    void SetMetrics(std::function<std::string()> metrics) { Scrape = std::move(metrics); }
    std::string MetricsText() const { return Scrape ? Scrape() : std::string(); }

    // From the reading thread: one reading of one probe for every client.
    void Publish(const ProbeState &probe, const Sample &sample);

    // Used by the connections, on the I/O thread.
    const ServerSettings &Settings() const { return Config; }
    ProbeStates &Probes() { return *Source; }
    bool HasProbes() const { return Source != nullptr; }
    boost::asio::io_context &Io() { return Context; }
    void AddClient(const std::shared_ptr<EventClient> &client);
    void RemoveClient(const std::shared_ptr<EventClient> &client);
    bool Stopped() const { return Closing; }
    std::size_t StreamCount() const { return Clients.size(); }

private:
    void Accept();

    boost::asio::io_context &Context;
    ProbeStates *Source;
    ServerSettings Config;
    boost::asio::ip::tcp::acceptor Acceptor;
    std::set<std::shared_ptr<EventClient>> Clients;
    std::function<std::string()> Scrape;
    std::unique_ptr<ServerTls> Tls;
    bool Closing = false;
};

// The JSON texts the API and the stream share; the monitor's lock is held.
std::string ReadingJson(const ProbeState &probe, const Sample &sample, bool withProbe);
std::string ProbeJson(const ProbeState &probe);
