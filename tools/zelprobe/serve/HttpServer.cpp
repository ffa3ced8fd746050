#include "HttpServer.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <type_traits>
#ifdef ZEL_SERVE_TLS
#include <openssl/ssl.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#endif

#include "../common/Json.h"
#include "../common/Text.h"
#include "../sinks/Metrics.h"
#include "Assets.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using PlainStream = beast::tcp_stream;
#ifdef ZEL_SERVE_TLS
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

struct ServerTls {
    asio::ssl::context Context{asio::ssl::context::tls_server};
};
#else
struct ServerTls {};
#endif

namespace {

// Request bodies are small JSON objects; anything larger is refused.
const std::size_t BodyLimit = 4096;
// Events waiting for one stream client; a client this far behind is dropped
// rather than letting memory grow or the others wait.
const std::size_t ClientQueueLimit = 64;
// Stream clients at once; each holds a socket for as long as it watches.
const std::size_t StreamLimit = 64;
const auto IdleTimeout = std::chrono::seconds(60);

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool PercentDecode(const std::string &in, std::string &out, bool plusIsBlank) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%') {
            if (i + 2 >= in.size()) return false;
            int h = HexValue(in[i + 1]), l = HexValue(in[i + 2]);
            if (h < 0 || l < 0) return false;
            out += static_cast<char>(h * 16 + l);
            i += 2;
        } else if (plusIsBlank && in[i] == '+') {
            out += ' ';
        } else {
            out += in[i];
        }
    }
    return true;
}

std::map<std::string, std::string> ParseQuery(const std::string &query) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start), key, value;
        std::size_t eq = pair.find('=');
        if (!pair.empty() && PercentDecode(pair.substr(0, eq), key, true) &&
            (eq == std::string::npos || PercentDecode(pair.substr(eq + 1), value, true)))
            out.emplace(key, value);
        start = end + 1;
    }
    return out;
}

// Compares without an early exit, so the time taken tells nothing about
// how much of a guessed token was right.
bool SameSecret(const std::string &a, const std::string &b) {
    if (a.size() != b.size() || b.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string Format(const char *format, double v) {
    char text[48];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Since when, and in which units: they start again when the units change.
std::string StatsJson(const ProbeState &p) {
    const Statistics &s = p.Stats;
    const std::string since = s.SinceMs ? Json::Quote(UtcTimestamp(s.SinceMs)) : std::string("null");
    const std::string units = s.UnitsIndex >= 0 && static_cast<std::size_t>(s.UnitsIndex) < p.UnitsSeen.size()
                                  ? Json::Quote(p.UnitsSeen[s.UnitsIndex])
                                  : std::string("null");
    const std::string tail = ",\"since\":" + since + ",\"units\":" + units + "}";
    if (s.Count == 0) return "{\"count\":0,\"min\":null,\"max\":null,\"mean\":null" + tail;
    return "{\"count\":" + std::to_string(s.Count) + ",\"min\":" + Json::Number(s.Min) +
           ",\"max\":" + Json::Number(s.Max) + ",\"mean\":" + Json::Number(s.Sum / static_cast<double>(s.Count)) + tail;
}

// JSON has no number for an infinite or undefined value: the value is null,
// and this member says which ones are not finite and what they are.
std::string NonFiniteJson(const Sample &s) {
    const char *const names[4] = {"x", "y", "z", "combined"};
    const float values[4] = {s.X, s.Y, s.Z, s.Combined};
    std::string out;
    for (int k = 0; k < 4; ++k) {
        if (std::isfinite(values[k])) continue;
        const char *what = std::isnan(values[k]) ? "nan" : values[k] > 0 ? "inf" : "-inf";
        out += std::string(out.empty() ? "" : ",") + "\"" + names[k] + "\":\"" + what + "\"";
    }
    return out.empty() ? std::string() : ",\"nonfinite\":{" + out + "}";
}

std::string ChoicesJson(const ChoiceList &list) {
    std::string out =
        "{\"current\":" + (list.Current < 0 ? std::string("null") : std::to_string(list.Current)) + ",\"choices\":[";
    for (std::size_t k = 0; k < list.Options.size(); ++k)
        out += std::string(k ? "," : "") + "{\"code\":" + std::to_string(list.Options[k].first) +
               ",\"name\":" + Json::Quote(list.Options[k].second) + "}";
    return out + "]}";
}

// "host:port" of the server as a browser names it in Host and Origin.
std::string Authority(const std::string &host, unsigned short port) {
    return Lower(host) + ":" + std::to_string(port);
}

}  // namespace

std::string ReadingJson(const ProbeState &probe, const Sample &s, bool withProbe) {
    const bool usable = ReadingUsable(s.Status);
    auto value = [&](float v) { return usable ? Json::Number(v) : std::string("null"); };
    std::string out = "{";
    if (withProbe) out += "\"probe\":" + Json::Quote(probe.Name) + ",";
    out += "\"time\":" + Json::Quote(UtcTimestamp(s.TimeMs)) + ",\"x\":" + value(s.X) + ",\"y\":" + value(s.Y) +
           ",\"z\":" + value(s.Z) + ",\"combined\":" + value(s.Combined) + ",\"status\":" + std::to_string(s.Status) +
           ",\"text\":" + Json::Quote(StatusText(s.Status));
    if (usable) out += NonFiniteJson(s);
    if (s.HasExposure)
        out += ",\"average\":" + Json::Number(s.Average) + ",\"percent\":" + Json::Number(s.Percent) +
               ",\"coverage\":" + Json::Number(s.Coverage) + ",\"reference\":" + Json::Number(s.Reference);
    if (withProbe) {
        out += ",\"units\":" + Json::Quote(probe.Units(s)) + ",\"stats\":" + StatsJson(probe);
        out += ",\"battery\":" + (probe.HasBattery ? std::to_string(probe.Battery) : std::string("null"));
        out += ",\"temperature\":" + (probe.HasTemperature ? std::to_string(probe.Temperature) : std::string("null"));
    }
    return out + "}";
}

std::string ProbeJson(const ProbeState &p) {
    const std::string &units = p.HasLast ? p.Units(p.Last) : (p.UnitsSeen.empty() ? std::string() : p.UnitsSeen[0]);
    std::string out = "{\"name\":" + Json::Quote(p.Name) + ",\"model\":" + Json::Quote(p.Model) +
                      ",\"label\":" + Json::Quote(Json::FromAnsi(p.Entry.Label)) +
                      ",\"connection\":" + Json::Quote(p.Name) + ",\"units\":" + Json::Quote(units) +
                      ",\"battery\":" + (p.HasBattery ? std::to_string(p.Battery) : std::string("null")) +
                      ",\"temperature\":" + (p.HasTemperature ? std::to_string(p.Temperature) : std::string("null")) +
                      ",\"serial\":" + Json::Quote(p.Serial) + ",\"firmware\":" + Json::Quote(p.Firmware) +
                      ",\"calibration\":" + Json::Quote(p.Calibration) + ",\"record\":" + Json::Quote(p.Record) +
                      ",\"instrument\":" + (p.RecordJson.empty() ? std::string("null") : p.RecordJson) +
                      ",\"last\":" + (p.HasLast ? ReadingJson(p, p.Last, false) : std::string("null")) +
                      ",\"stats\":" + StatsJson(p) + ",\"rangeChoices\":" + ChoicesJson(p.Ranges) +
                      ",\"unitsChoices\":" + ChoicesJson(p.UnitsChoices) + "}";
    return out;
}

// ---- one stream client ---------------------------------------------------

// What the server holds of a stream client, whatever its connection.
class EventClient : public std::enable_shared_from_this<EventClient> {
public:
    virtual ~EventClient() = default;
    virtual void Push(const std::shared_ptr<const std::string> &event) = 0;
    virtual void End() = 0;
};

namespace {

template <class S>
class StreamClient : public EventClient {
public:
    StreamClient(HttpServer &server, S stream) : Server(server), Stream(std::move(stream)) {}

    void Begin(const std::string &head, const std::vector<std::string> &first) {
        Queue.push_back(std::make_shared<const std::string>(head));
        for (const std::string &e : first) Queue.push_back(std::make_shared<const std::string>(e));
        WriteNext();
        WatchForClose();
    }

    void Push(const std::shared_ptr<const std::string> &event) override {
        if (Closed) return;
        if (Queue.size() >= ClientQueueLimit) {
            End();
            return;
        }
        Queue.push_back(event);
        if (Queue.size() == 1) WriteNext();
    }

    void End() override {
        if (Closed) return;
        Closed = true;
        beast::error_code ignored;
        beast::get_lowest_layer(Stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(Stream).socket().close(ignored);
        Server.RemoveClient(shared_from_this());
    }

private:
    std::shared_ptr<StreamClient> Self() { return std::static_pointer_cast<StreamClient>(shared_from_this()); }

    void WriteNext() {
        if (Closed || Queue.empty()) return;
        auto self = Self();
        asio::async_write(Stream, asio::buffer(*Queue.front()), [self](beast::error_code ec, std::size_t) {
            if (ec) return self->End();
            self->Queue.pop_front();
            self->WriteNext();
        });
    }

    // A stream client sends nothing after its request; a read ends only
    // when it goes away, which frees its place at once.
    void WatchForClose() {
        auto self = Self();
        Stream.async_read_some(asio::buffer(Scratch), [self](beast::error_code ec, std::size_t) {
            if (ec) return self->End();
            self->WatchForClose();
        });
    }

    HttpServer &Server;
    S Stream;
    std::deque<std::shared_ptr<const std::string>> Queue;
    char Scratch[256];
    bool Closed = false;
};

}  // namespace

// ---- one HTTP connection -------------------------------------------------

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// One connection, plain or over TLS (S is the stream).
template <class S>
class Session : public std::enable_shared_from_this<Session<S>> {
public:
    Session(HttpServer &server, S stream) : Server(server), Stream(std::move(stream)) {}

    void Run() {
#ifdef ZEL_SERVE_TLS
        if constexpr (std::is_same<S, TlsStream>::value) {
            Lowest().expires_after(IdleTimeout);
            auto self = this->shared_from_this();
            Stream.async_handshake(asio::ssl::stream_base::server, [self](beast::error_code ec) {
                if (ec) return self->Shut();
                self->Read();
            });
            return;
        }
#endif
        Read();
    }

private:
    beast::tcp_stream &Lowest() {
        return beast::get_lowest_layer(Stream);
    }

    void Read() {
        Parser.emplace();
        Parser->body_limit(BodyLimit);
        Parser->header_limit(8192);
        Lowest().expires_after(IdleTimeout);
        auto self = this->shared_from_this();
        http::async_read(Stream, Buffer, *Parser, [self](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (Server.Stopped()) return Shut();
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted)
            return Shut();
        if (ec == http::error::body_limit) return Fail(http::status::payload_too_large, "the body is over 4 KiB", true);
        if (ec) return Fail(http::status::bad_request, "malformed request", true);
        Handle(Parser->release());
    }

    void Shut() {
        beast::error_code ignored;
        Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        Lowest().socket().close(ignored);
    }

    void Send(Response res, bool close = false, bool sized = true) {
        res.set(http::field::server, "zelprobe");
        res.set("X-Content-Type-Options", "nosniff");
        res.set(http::field::cache_control, "no-store");
        res.keep_alive(!close && KeepAlive);
        if (Head) {
            // The headers GET would give, the length included, and no body.
            const std::size_t size = res.body().size();
            res.body().clear();
            if (sized) res.content_length(size);
        } else {
            res.prepare_payload();
        }
        auto held = std::make_shared<Response>(std::move(res));
        auto self = this->shared_from_this();
        http::async_write(Stream, *held, [self, held](beast::error_code ec, std::size_t) {
            if (ec || !held->keep_alive()) return self->Shut();
            self->Read();
        });
    }

    void Json(http::status status, const std::string &body) {
        Response res{status, Version};
        res.set(http::field::content_type, "application/json; charset=utf-8");
        res.body() = body;
        Send(std::move(res));
    }

    void Fail(http::status status, const std::string &why, bool close = false) {
        Response res{status, Version};
        res.set(http::field::content_type, "application/json; charset=utf-8");
        if (status == http::status::unauthorized) res.set(http::field::www_authenticate, "Bearer");
        res.body() = "{\"error\":" + Json::Quote(why) + "}";
        Send(std::move(res), close);
    }

    void Answer(http::status status, int code, const std::string &text) {
        Json(status, "{\"status\":" + std::to_string(code) + ",\"text\":" + Json::Quote(text) + "}");
    }

    // Loopback servers answer only to loopback names, so a page of another
    // site that renames itself to 127.0.0.1 gets nothing from them.
    bool HostAllowed(const std::string &host) const {
        const ServerSettings &s = Server.Settings();
        if (!s.Token.empty() || host.empty()) return true;
        const unsigned short port = Server.LocalEndpoint().port();
        std::string h = Lower(host);
        if (h.find(':', h.rfind(']') == std::string::npos ? 0 : h.rfind(']')) == std::string::npos)
            h += Server.Secure() ? ":443" : ":80";
        std::string listen = Server.LocalEndpoint().address().to_string();
        if (Server.LocalEndpoint().address().is_v6()) listen = "[" + listen + "]";
        for (const std::string &own :
             {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"), listen})
            if (h == Authority(own, port)) return true;
        return false;
    }

    // The Origin a browser sends names the page a request comes from; a
    // page served by anyone else may not change a probe.
    bool OriginAllowed(const Request &req) const {
        auto origin = req.find(http::field::origin);
        if (origin == req.end()) return true;
        std::string o = Lower(std::string(origin->value()));
        const std::string scheme = Server.Secure() ? "https://" : "http://";
        if (o.compare(0, scheme.size(), scheme) != 0) return false;
        o = o.substr(scheme.size());
        auto host = req.find(http::field::host);
        std::string h = host == req.end() ? std::string() : Lower(std::string(host->value()));
        if (h.empty()) {
            std::string listen = Server.LocalEndpoint().address().to_string();
            if (Server.LocalEndpoint().address().is_v6()) listen = "[" + listen + "]";
            h = Authority(listen, Server.LocalEndpoint().port());
        }
        const std::string standard = Server.Secure() ? ":443" : ":80";
        auto withPort = [&](std::string a) {
            return a.find(':', a.rfind(']') == std::string::npos ? 0 : a.rfind(']')) == std::string::npos ? a + standard
                                                                                                          : a;
        };
        return withPort(o) == withPort(h);
    }

    bool Authorized(const Request &req, const std::map<std::string, std::string> &query) const {
        const std::string &token = Server.Settings().Token;
        if (token.empty()) return true;
        auto auth = req.find(http::field::authorization);
        if (auth != req.end()) {
            std::string value(auth->value());
            const std::string bearer = "bearer ";
            if (value.size() > bearer.size() && Lower(value.substr(0, bearer.size())) == bearer)
                return SameSecret(value.substr(bearer.size()), token);
            return false;
        }
        auto q = query.find("token");
        return req.method() == http::verb::get && q != query.end() && SameSecret(q->second, token);
    }

    // What a path offers: a command (POST), something to read (GET, HEAD),
    // or nothing.
    enum class Resource { None, Command, Readable };

    static bool IsCommand(const std::string &action) {
        return action == "zero" || action == "range" || action == "units" || action == "reset";
    }

    static Resource Kind(const std::string &path) {
        const std::string probes = "/api/probes/";
        if (path.compare(0, probes.size(), probes) == 0) {
            const std::size_t slash = path.find('/', probes.size());
            return slash != std::string::npos && IsCommand(path.substr(slash + 1)) ? Resource::Command : Resource::None;
        }
        if (path == "/" || path == "/api/probes" || path == "/api/stream" || path == "/api/log.csv" ||
            path == "/api/config" || path == "/api/history" || path == "/metrics" || FindAsset(path))
            return Resource::Readable;
        return Resource::None;
    }

    void Handle(Request req) {
        Version = req.version();
        KeepAlive = req.keep_alive();
        Head = req.method() == http::verb::head;
        // The loopback-name rule reads Host, so a request must name exactly
        // one (HTTP/1.0 clients may leave it out).
        const std::size_t hosts = req.count(http::field::host);
        if (hosts > 1) return Fail(http::status::bad_request, "a request names one Host", true);
        if (hosts == 0 && Version >= 11)
            return Fail(http::status::bad_request, "an HTTP/1.1 request needs a Host header", true);
        std::string target(req.target());
        std::string path = target.substr(0, target.find('?'));
        const std::map<std::string, std::string> query =
            ParseQuery(target.find('?') == std::string::npos ? std::string() : target.substr(target.find('?') + 1));
        auto hostField = req.find(http::field::host);
        if (!HostAllowed(hostField == req.end() ? std::string() : std::string(hostField->value())))
            return Fail(http::status::forbidden, "this server answers to loopback names only");
        // For load balancers and service managers: whether the server runs,
        // nothing about the probes, so it needs no token.
        if (path == "/healthz") {
            if (req.method() != http::verb::get && req.method() != http::verb::head)
                return MethodNotAllowed("GET, HEAD");
            Response res{http::status::ok, Version};
            res.set(http::field::content_type, "text/plain; charset=utf-8");
            res.body() = "ok\n";
            return Send(std::move(res));
        }
        if (!Authorized(req, query)) return Fail(http::status::unauthorized, "a valid token is needed");

        const http::verb method = req.method();
        const bool known = method == http::verb::get || method == http::verb::head || method == http::verb::post ||
                           method == http::verb::options || method == http::verb::put ||
                           method == http::verb::delete_ || method == http::verb::patch;
        const Resource kind = Server.HasProbes() || path == "/metrics" ? Kind(path) : Resource::None;
        if (kind == Resource::None) return Fail(http::status::not_found, "no such resource");
        if (!known) return Fail(http::status::not_implemented, "unknown method");
        if (kind == Resource::Command) {
            const std::string probes = "/api/probes/";
            const std::size_t slash = path.find('/', probes.size());
            std::string name;
            if (!PercentDecode(path.substr(probes.size(), slash - probes.size()), name, false))
                return Fail(http::status::not_found, "no such resource");
            if (method != http::verb::post) return MethodNotAllowed("POST");
            return Command(req, name, path.substr(slash + 1));
        }
        if (method != http::verb::get && method != http::verb::head) return MethodNotAllowed("GET, HEAD");
        if (path == "/api/probes") return Json(http::status::ok, ProbesJson());
        if (path == "/api/config") return Json(http::status::ok, ConfigJson());
        if (path == "/api/history") return Json(http::status::ok, HistoryJson());
        if (path == "/api/log.csv") return Csv(query);
        if (path == "/api/stream") return EventStream();
        if (path == "/metrics") return ServeMetrics();
        return Page(path == "/" ? "/index.html" : path);
    }

    void MethodNotAllowed(const char *allow) {
        Response res{http::status::method_not_allowed, Version};
        res.set(http::field::allow, allow);
        res.set(http::field::content_type, "application/json; charset=utf-8");
        res.body() = "{\"error\":\"method not allowed\"}";
        Send(std::move(res));
    }

    void Page(const std::string &path) {
        const Asset *a = FindAsset(path);
        if (!a) return Fail(http::status::not_found, "no such resource");
        Response res{http::status::ok, Version};
        res.set(http::field::content_type, a->Type);
        res.set("X-Frame-Options", "DENY");
        res.set(
            "Content-Security-Policy",
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        res.set("Referrer-Policy", "no-referrer");
        res.body().assign(reinterpret_cast<const char *>(a->Data), a->Size);
        if (path == "/index.html") {
            // The page's own files need the token as much as the page did.
            const std::string &token = Server.Settings().Token;
            const std::string mark = "{{query}}", query = token.empty() ? std::string() : "?token=" + token;
            for (std::size_t at; (at = res.body().find(mark)) != std::string::npos;)
                res.body().replace(at, mark.size(), query);
        }
        Send(std::move(res));
    }

    std::string ProbesJson() {
        ProbeStates &m = Server.Probes();
        std::lock_guard<std::mutex> hold(m.Lock());
        std::string out = "[";
        for (const ProbeState &p : m.States()) out += (out.size() > 1 ? "," : "") + ProbeJson(p);
        return out + "]";
    }

    std::string ConfigJson() {
        const ServerSettings &s = Server.Settings();
        std::string out = "{\"interval\":" + Json::Number(s.Interval) + ",\"window\":" + Json::Number(s.Window) +
                          ",\"limit\":" + (s.HasLimit ? Json::Number(s.Limit) : std::string("null"));
        // Named only with serve --standard.
        if (!s.Standard.empty())
            out += ",\"standard\":{\"id\":" + Json::Quote(s.Standard) + ",\"title\":" + Json::Quote(s.StandardTitle) +
                   ",\"frequency\":" + Json::Quote(s.Frequency) + "}";
        return out + "}";
    }

    // The chart's last window per probe: [time ms, x, y, z, combined, status]
    // (and average, reference with a standard).
    std::string HistoryJson() {
        ProbeStates &m = Server.Probes();
        const double window = Server.Settings().Window;
        std::lock_guard<std::mutex> hold(m.Lock());
        std::string out = "{";
        bool firstProbe = true;
        for (const ProbeState &p : m.States()) {
            out += std::string(firstProbe ? "" : ",") + Json::Quote(p.Name) + ":[";
            firstProbe = false;
            std::size_t from = p.Log.size();
            const double newest = p.Log.empty() ? 0 : p.Log.back().Elapsed;
            while (from > 0 && newest - p.Log[from - 1].Elapsed <= window) --from;
            for (std::size_t i = from; i < p.Log.size(); ++i) {
                const Sample &s = p.Log[i];
                const bool ok = ReadingUsable(s.Status);
                auto v = [&](float f) { return ok ? Json::Number(f) : std::string("null"); };
                out += std::string(i == from ? "" : ",") + "[" + std::to_string(s.TimeMs) + "," + v(s.X) + "," +
                       v(s.Y) + "," + v(s.Z) + "," + v(s.Combined) + "," + std::to_string(s.Status);
                // With a standard: the running average and the reference level.
                if (s.HasExposure) out += "," + Json::Number(s.Average) + "," + Json::Number(s.Reference);
                out += "]";
            }
            out += "]";
        }
        return out + "}";
    }

    void Csv(const std::map<std::string, std::string> &query) {
        ProbeStates &m = Server.Probes();
        std::size_t only = static_cast<std::size_t>(-1);
        auto q = query.find("probe");
        if (q != query.end() && (only = m.Index(q->second)) == static_cast<std::size_t>(-1))
            return Fail(http::status::not_found, "no probe named \"" + q->second + "\"");
        // Several probes in one log need a column saying which one read.
        const bool named = only == static_cast<std::size_t>(-1) && m.Count() > 1;
        std::string body = std::string("time,elapsed_s,x,y,z,combined,units,status") + (named ? ",probe" : "") + "\n";
        std::uint64_t dropped = 0;  // older rows the bounded log no longer holds
        {
            std::lock_guard<std::mutex> hold(m.Lock());
            std::vector<std::pair<const ProbeState *, const Sample *>> rows;
            for (std::size_t i = 0; i < m.Count(); ++i) {
                if (only != static_cast<std::size_t>(-1) && i != only) continue;
                dropped += m.States()[i].LogDropped;
                for (const Sample &s : m.States()[i].Log) rows.emplace_back(&m.States()[i], &s);
            }
            std::stable_sort(rows.begin(), rows.end(),
                             [](const auto &a, const auto &b) { return a.second->Elapsed < b.second->Elapsed; });
            for (const auto &r : rows) {
                const Sample &s = *r.second;
                body += UtcTimestamp(s.TimeMs) + "," + Format("%.3f", s.Elapsed) + "," + Format("%.7g", s.X) + "," +
                        Format("%.7g", s.Y) + "," + Format("%.7g", s.Z) + "," + Format("%.7g", s.Combined) + "," +
                        CsvField(r.first->Units(s)) + "," + std::to_string(s.Status) +
                        (named ? "," + CsvField(r.first->Name) : std::string()) + "\n";
            }
        }
        Response res{http::status::ok, Version};
        res.set(http::field::content_type, "text/csv; charset=utf-8");
        res.set(http::field::content_disposition, "attachment; filename=\"zelprobe-log.csv\"");
        res.set("X-Rows-Dropped", std::to_string(dropped));
        res.body() = std::move(body);
        Send(std::move(res));
    }

    void ServeMetrics() {
        Response res{http::status::ok, Version};
        res.set(http::field::content_type, MetricsContentType);
        res.body() = Server.MetricsText();
        Send(std::move(res));
    }

    void EventStream() {
        if (Server.StreamCount() >= StreamLimit)
            return Fail(http::status::service_unavailable, "too many streams are open");
        if (Head) {
            // A stream has no length; its head ends the connection, as the stream would.
            Response res{http::status::ok, Version};
            res.set(http::field::content_type, "text/event-stream; charset=utf-8");
            return Send(std::move(res), true, false);
        }
        std::vector<std::string> first;
        {
            ProbeStates &m = Server.Probes();
            std::lock_guard<std::mutex> hold(m.Lock());
            for (const ProbeState &p : m.States())
                if (p.HasLast) first.push_back("event: reading\ndata: " + ReadingJson(p, p.Last, true) + "\n\n");
        }
        const std::string head =
            "HTTP/1.1 200 OK\r\nServer: zelprobe\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
            "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n"
            "retry: 2000\n\n";
        Lowest().expires_never();
        auto client = std::make_shared<StreamClient<S>>(Server, std::move(Stream));
        Server.AddClient(client);
        client->Begin(head, first);
    }

    void Command(const Request &req, const std::string &name, const std::string &action) {
        if (!OriginAllowed(req)) return Fail(http::status::forbidden, "requests from another site's page are refused");
        ProbeStates &m = Server.Probes();
        const std::size_t probe = m.Index(name);
        if (probe == static_cast<std::size_t>(-1))
            return Fail(http::status::not_found, "no probe named \"" + name + "\"");
        auto type = req.find(http::field::content_type);
        std::string contentType = type == req.end() ? std::string() : Lower(std::string(type->value()));
        contentType = contentType.substr(0, contentType.find(';'));
        while (!contentType.empty() && contentType.back() == ' ') contentType.pop_back();
        if (contentType != "application/json")
            return Fail(http::status::bad_request, "the body must be JSON (Content-Type: application/json)");
        std::map<std::string, Json::Value> members;
        std::string error;
        if (!Json::ParseObject(req.body(), members, error)) return Fail(http::status::bad_request, error);

        const std::string field = (action == "range" || action == "units") ? action : std::string();
        for (const auto &kv : members)
            if (kv.first != field) return Fail(http::status::bad_request, "unknown member \"" + kv.first + "\"");
        int value = 0;
        if (!field.empty() && !Json::IntegerMember(members, field, value))
            return Fail(http::status::bad_request, "\"" + field + "\" must be a whole number");

        if (action == "reset") {
            m.ResetStatistics(probe);
            return Answer(http::status::ok, 0, StatusText(0));
        }
        ProbeStates::Call call;
        if (action == "zero")
            call = [](ProbeHandle h) { return ZEL_ZeroProbe(h); };
        else if (action == "range")
            call = [value](ProbeHandle h) { return ZEL_SetRange(h, value); };
        else
            call = [value](ProbeHandle h) { return ZEL_SetUnits(h, value); };
        auto self = this->shared_from_this();
        asio::io_context &io = Server.Io();
        const bool queued = m.Submit(probe, call, [self, &io](int status) {
            asio::post(io, [self, status] {
                if (status < 0) return self->Fail(http::status::service_unavailable, "the monitor is stopping");
                self->Answer(status == 0 ? http::status::ok : http::status::bad_request, status, StatusText(status));
            });
        });
        if (!queued) Fail(http::status::service_unavailable, "the monitor is stopping");
    }

    HttpServer &Server;
    S Stream;
    beast::flat_buffer Buffer;
    std::optional<http::request_parser<http::string_body>> Parser;
    unsigned Version = 11;
    bool KeepAlive = true;
    bool Head = false;  // the request in hand is HEAD: headers only
};

}  // namespace

// ---- the server ----------------------------------------------------------

HttpServer::HttpServer(asio::io_context &io, ProbeStates &probes, ServerSettings settings)
    : Context(io), Source(&probes), Config(std::move(settings)), Acceptor(io) {}

HttpServer::HttpServer(asio::io_context &io, ServerSettings settings)
    : Context(io), Source(nullptr), Config(std::move(settings)), Acceptor(io) {}

HttpServer::~HttpServer() = default;

bool HttpServer::TlsBuilt() {
#ifdef ZEL_SERVE_TLS
    return true;
#else
    return false;
#endif
}

bool HttpServer::UseTls(std::string &error) {
#ifdef ZEL_SERVE_TLS
    auto tls = std::make_unique<ServerTls>();
    asio::ssl::context &c = tls->Context;
    c.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
    SSL_CTX_set_min_proto_version(c.native_handle(), TLS1_2_VERSION);
    // An encrypted key would otherwise make OpenSSL ask on the terminal.
    c.set_password_callback([](std::size_t, asio::ssl::context::password_purpose) { return std::string(); });
    beast::error_code ec;
    c.use_certificate_chain_file(Config.TlsCert, ec);
    if (ec) {
        error = "cannot use the certificate " + Config.TlsCert + ": " + ec.message();
        return false;
    }
    c.use_private_key_file(Config.TlsKey, asio::ssl::context::pem, ec);
    if (ec) {
        error = "cannot use the key " + Config.TlsKey + ": " + ec.message();
        return false;
    }
    Tls = std::move(tls);
    return true;
#else
    error = "HTTPS is not part of this build";
    return false;
#endif
}

bool HttpServer::Listen(std::string &error) {
    beast::error_code ec;
    Acceptor.open(Config.Endpoint.protocol(), ec);
#ifdef _WIN32
    // Windows lets a second program share a port with SO_REUSEADDR; taking
    // it exclusively makes a port in use fail here as it does elsewhere.
    if (!ec) Acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
    // Elsewhere it only lets a restarted monitor bind past old connections.
    if (!ec) Acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) Acceptor.bind(Config.Endpoint, ec);
    if (!ec) Acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        beast::error_code ignored;
        Acceptor.close(ignored);
        return false;
    }
    return true;
}

tcp::endpoint HttpServer::LocalEndpoint() const {
    beast::error_code ec;
    tcp::endpoint e = Acceptor.local_endpoint(ec);
    return ec ? Config.Endpoint : e;
}

void HttpServer::Start() {
    Accept();
}

void HttpServer::Accept() {
    Acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (Closing) return;
#ifdef ZEL_SERVE_TLS
        if (!ec && Tls) {
            std::make_shared<Session<TlsStream>>(*this, TlsStream(std::move(socket), Tls->Context))->Run();
        } else
#endif
            if (!ec) {
            std::make_shared<Session<PlainStream>>(*this, PlainStream(std::move(socket)))->Run();
        }
        Accept();
    });
}

void HttpServer::Stop() {
    Closing = true;
    beast::error_code ignored;
    Acceptor.close(ignored);
    auto clients = Clients;
    for (const auto &c : clients) c->End();
}

void HttpServer::AddClient(const std::shared_ptr<EventClient> &client) {
    Clients.insert(client);
}

void HttpServer::RemoveClient(const std::shared_ptr<EventClient> &client) {
    Clients.erase(client);
}

void HttpServer::Publish(const ProbeState &probe, const Sample &sample) {
    auto event =
        std::make_shared<const std::string>("event: reading\ndata: " + ReadingJson(probe, sample, true) + "\n\n");
    asio::post(Context, [this, event] {
        if (Closing) return;
        auto clients = Clients;  // a full client leaves the set while we go
        for (const auto &c : clients) c->Push(event);
    });
}
