// The MQTT sink over libmosquitto, driven from the sink's own thread through
// the library's external-loop calls, so the library is only ever touched by
// that one thread and a new reading wakes it at once through a pipe.
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Mqtt.h"
#include "MqttQueue.h"

bool MqttBuilt() {
    return true;
}

namespace {

using Clock = std::chrono::steady_clock;

// Messages handed to the broker and not yet acknowledged, at most.
const std::size_t Window = 64;
const int KeepAliveSeconds = 30;
const auto FirstRetry = std::chrono::milliseconds(250);
const auto LastRetry = std::chrono::seconds(5);
// A connection that lasted this long was no relapse: its loss starts the
// back-off afresh. One that breaks sooner keeps backing off, so an error
// the broker answers right after each connection does not spin.
const auto Stable = std::chrono::seconds(10);
// How long OpenMqtt waits for the broker's first answer.
const auto FirstAnswer = std::chrono::seconds(5);

class Publisher : public MqttPublisher {
public:
    Publisher(MqttSettings settings, std::unique_ptr<MqttQueue> queue)
        : S(std::move(settings)), Queue(std::move(queue)) {
        for (const auto &kv : Queue->LastSeq()) NextSeq[kv.first] = kv.second;
        StatusTopic = S.Prefix + "/status";
        S.ClientId += "-" + std::to_string(static_cast<long>(getpid()));
    }

    // Only once Close said the thread ended (or it never started).
    ~Publisher() override {
        Close(0);
        if (WakeRead >= 0) close(WakeRead);
        if (WakeWrite >= 0) close(WakeWrite);
    }

    bool Start(std::string &error) {
        int fds[2];
        if (pipe(fds) != 0) {
            error = "cannot make a pipe for the MQTT sink";
            return false;
        }
        WakeRead = fds[0];
        WakeWrite = fds[1];
        fcntl(WakeRead, F_SETFL, O_NONBLOCK);
        fcntl(WakeWrite, F_SETFL, O_NONBLOCK);
        Worker = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(M);
        Changed.wait_for(lock, FirstAnswer, [this] { return First != Outcome::Pending; });
        if (First == Outcome::Refused) {
            error = FirstReason;
            return false;
        }
        if (First != Outcome::Connected)
            std::fprintf(stderr, "zelprobe: the MQTT broker at %s does not answer yet%s%s; readings wait for it\n",
                         S.Url.c_str(), FirstReason.empty() ? "" : ": ", FirstReason.c_str());
        return true;
    }

    void Reading(const std::string &probe, const std::string &json) override {
        MqttMessage m;
        m.Key = MqttTopicName(probe);
        m.Topic = S.Prefix + "/" + m.Key + "/reading";
        {
            std::lock_guard<std::mutex> hold(M);
            m.Seq = ++NextSeq[m.Key];
            std::string payload = json;
            if (!payload.empty() && payload.back() == '}')
                payload.insert(payload.size() - 1,
                               std::string(payload.size() > 2 ? "," : "") + "\"seq\":" + std::to_string(m.Seq));
            m.Payload = std::move(payload);
            if (Incoming.size() >= S.HandOver) {
                Incoming.pop_front();
                ++HandDropped;
            }
            Incoming.push_back(std::move(m));
        }
        Wake();
    }

    void State(const std::string &probe, const std::string &json) override {
        {
            std::lock_guard<std::mutex> hold(M);
            std::string &held = States[MqttTopicName(probe)];
            if (held == json) return;
            held = json;
            StatesChanged = true;
        }
        Wake();
    }

    SinkMetrics Metrics() const override {
        std::lock_guard<std::mutex> hold(M);
        SinkMetrics m;
        m.Sink = "mqtt";
        m.Queued = Held + Incoming.size();
        m.Dropped = HandDropped + QueueDropped + Denied;
        m.HasConnection = true;
        m.Connected = Online;
        m.Reconnects = Attempts > 0 ? Attempts - 1 : 0;
        return m;
    }

    bool Close(double seconds) override {
        {
            std::lock_guard<std::mutex> hold(M);
            if (!Stopping) {
                Stopping = true;
                Deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds > 0 ? seconds : 0));
            }
        }
        Wake();
        if (!Worker.joinable()) return true;
        // A connection attempt to a host that never answers blocks inside
        // the library until the system gives up; a stop does not wait that long.
        std::unique_lock<std::mutex> lock(M);
        const auto bound = std::chrono::duration<double>((seconds > 0 ? seconds : 0) + 1.0);
        if (!Changed.wait_for(lock, bound, [this] { return Finished; })) {
            lock.unlock();
            Worker.detach();
            return false;
        }
        lock.unlock();
        Worker.join();
        return true;
    }

private:
    enum class Outcome { Pending, Connected, Refused, Unreachable };

    void Wake() {
        if (WakeWrite < 0) return;
        const char byte = 1;
        ssize_t ignored = write(WakeWrite, &byte, 1);  // a full pipe wakes the thread as well
        (void)ignored;
    }

    void Decide(Outcome o, const std::string &reason) {
        std::lock_guard<std::mutex> hold(M);
        if (First != Outcome::Pending) return;
        First = o;
        FirstReason = reason;
        Changed.notify_all();
    }

    static void OnConnect(struct mosquitto *, void *self, int rc, int, const mosquitto_property *) {
        static_cast<Publisher *>(self)->Connected(rc);
    }
    static void OnPublish(struct mosquitto *, void *self, int mid, int reason, const mosquitto_property *) {
        static_cast<Publisher *>(self)->Delivered(mid, reason);
    }

    // MQTT 5 answers each reading with a reason: 0x80 and up is a refusal
    // (not authorised for the topic, a payload the broker will not take).
    // A busy broker or a quota is a passing state and the reading waits for
    // the next connection; any other refusal would recur for ever and hold
    // up every later reading, so the reading is dropped and counted.
    void Delivered(int mid, int reason) {
        auto it = InFlight.find(mid);
        if (it == InFlight.end()) return;
        const std::uint64_t number = it->second;
        if (reason == MQTT_RC_SERVER_BUSY || reason == MQTT_RC_QUOTA_EXCEEDED) {
            // Not from inside the library's callback: the loop drops the connection.
            if (Relapse.empty()) Relapse = std::string("the broker answered: ") + mosquitto_reason_string(reason);
            return;
        }
        InFlight.erase(it);
        if (reason >= 0x80) {
            MqttMessage m;
            Refuse(Queue->Get(number, m) ? m.Topic : S.Prefix, mosquitto_reason_string(reason));
        } else if (DeniedRun > 0) {
            std::fprintf(stderr, "zelprobe: the MQTT broker at %s takes readings again; %llu were refused\n",
                         S.Url.c_str(), static_cast<unsigned long long>(DeniedRun));
            DeniedRun = 0;
        }
        Queue->Acknowledge(number);
    }

    // A reading the broker will never take: reported when the refusals
    // start (and, by Delivered, when they end), counted as dropped.
    void Refuse(const std::string &topic, const char *why) {
        if (DeniedRun == 0)
            std::fprintf(stderr,
                         "zelprobe: the MQTT broker at %s refuses readings on %s: %s; they are dropped and counted\n",
                         S.Url.c_str(), topic.c_str(), why);
        ++DeniedRun;
        std::lock_guard<std::mutex> hold(M);
        ++Denied;
    }

    void Connected(int rc) {
        // A broker that speaks 3.1.1 only answers an MQTT 5 connection so;
        // the next attempt, at once, speaks 3.1.1.
        if (V5 && (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION)) {
            V5 = false;
            Refused = true;
            Fallback = true;
            return;
        }
        if (rc != 0) {
            const std::string reason = "the MQTT broker at " + S.Url + " refused the connection: " +
                                       (V5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc));
            if (First != Outcome::Pending && Reported != reason) std::fprintf(stderr, "zelprobe: %s\n", reason.c_str());
            Reported = reason;
            Decide(Outcome::Refused, reason);
            Refused = true;
            return;
        }
        Up = true;
        UpSince = Clock::now();
        {
            std::lock_guard<std::mutex> hold(M);
            Online = true;
        }
        if (!Reported.empty())
            std::fprintf(stderr, "zelprobe: connected to the MQTT broker at %s again; %llu readings to send\n",
                         S.Url.c_str(), static_cast<unsigned long long>(Queue->End() - Queue->Front()));
        Reported.clear();
        Decide(Outcome::Connected, std::string());
        // Sent from the loop, not from inside the library's callback, whose
        // locks would otherwise nest the other way round.
        Announce = true;
    }

    // A certificate that does not verify stays so: at the start it ends the
    // command like a refused password; later it is reported once.
    void TlsFailed() {
        const std::string reason = "the TLS handshake with " + S.Url +
                                   " failed: the broker's certificate does not verify against " +
                                   (S.Ca.empty() ? std::string("the system's CAs") : S.Ca) + " for host " + S.Host;
        if (First != Outcome::Pending && Reported != reason) std::fprintf(stderr, "zelprobe: %s\n", reason.c_str());
        Reported = reason;
        Decide(Outcome::Refused, reason);
    }

    void SendStates(bool all) {
        std::map<std::string, std::string> states;
        {
            std::lock_guard<std::mutex> hold(M);
            if (!all && !StatesChanged) return;
            StatesChanged = false;
            states = States;
        }
        for (const auto &kv : states) {
            std::string &sent = SentStates[kv.first];
            if (!all && sent == kv.second) continue;
            const std::string topic = S.Prefix + "/" + kv.first + "/state";
            mosquitto_publish(Mosq, nullptr, topic.c_str(), static_cast<int>(kv.second.size()), kv.second.data(), 1,
                              true);
            sent = kv.second;
        }
    }

    bool Connect(std::string &reason) {
        Mosq = mosquitto_new(S.ClientId.c_str(), true, this);
        if (!Mosq) {
            reason = "out of memory";
            return false;
        }
        {
            std::lock_guard<std::mutex> hold(M);
            ++Attempts;
        }
        mosquitto_int_option(Mosq, MOSQ_OPT_PROTOCOL_VERSION, V5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
        mosquitto_connect_v5_callback_set(Mosq, OnConnect);
        mosquitto_publish_v5_callback_set(Mosq, OnPublish);
        mosquitto_max_inflight_messages_set(Mosq, 0);  // the window below bounds what is in flight
        mosquitto_will_set(Mosq, StatusTopic.c_str(), 7, "offline", 1, true);
        if (!S.Username.empty())
            mosquitto_username_pw_set(Mosq, S.Username.c_str(), S.Password.empty() ? nullptr : S.Password.c_str());
        int rc = MOSQ_ERR_SUCCESS;
        if (S.Tls) {
            rc = mosquitto_tls_set(Mosq, S.Ca.empty() ? nullptr : S.Ca.c_str(),
                                   S.Ca.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(Mosq, 1, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                reason = std::string("TLS: ") + mosquitto_strerror(rc);
                Decide(Outcome::Refused, "cannot set up TLS for " + S.Url + ": " + mosquitto_strerror(rc));
                Refused = true;
                Drop();
                return false;
            }
        }
        rc = mosquitto_connect(Mosq, S.Host.c_str(), S.Port, KeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            reason = rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
            if (rc == MOSQ_ERR_TLS) {
                TlsFailed();
                Refused = true;
            }
            Drop();
            return false;
        }
        return true;
    }

    // Forgets the connection; what was in flight goes out again on the next.
    void Drop() {
        if (Mosq) mosquitto_destroy(Mosq);
        Mosq = nullptr;
        if (Up && Clock::now() - UpSince >= Stable) Backoff = FirstRetry;
        Up = false;
        {
            std::lock_guard<std::mutex> hold(M);
            Online = false;
        }
        Announce = false;
        InFlight.clear();
        SentStates.clear();
        NextToSend = Queue->Front();
    }

    void Lost(const std::string &why) {
        if (Up && Reported.empty()) {
            Reported = why;
            std::fprintf(stderr, "zelprobe: lost the MQTT broker at %s (%s); readings wait for it\n", S.Url.c_str(),
                         why.c_str());
        }
        Drop();
        RetryAt = Clock::now() + Backoff;
        Backoff = std::min<Clock::duration>(Backoff * 2, LastRetry);
    }

    void Run() {
        std::deque<MqttMessage> taken;
        auto lastSync = Clock::now();
        bool stopping = false;
        Clock::time_point deadline;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(M);
                taken.swap(Incoming);
                stopping = Stopping;
                deadline = Deadline;
            }
            for (const MqttMessage &m : taken) Queue->Push(m);
            taken.clear();
            const auto now = Clock::now();
            if (stopping && (Queue->Front() == Queue->End() || now >= deadline || !Up)) break;

            if (!Mosq && now >= RetryAt) {
                std::string reason;
                if (!Connect(reason)) {
                    if (!Refused) Decide(Outcome::Unreachable, reason);
                    Refused = false;
                    RetryAt = now + Backoff;
                    Backoff = std::min<Clock::duration>(Backoff * 2, LastRetry);
                }
            }
            if (Up && Announce) {
                Announce = false;
                mosquitto_publish(Mosq, nullptr, StatusTopic.c_str(), 6, "online", 1, true);
                SendStates(true);
            }
            if (Up) {
                SendStates(false);
                while (InFlight.size() < Window && NextToSend < Queue->End()) {
                    if (NextToSend < Queue->Front()) NextToSend = Queue->Front();
                    MqttMessage m;
                    if (!Queue->Get(NextToSend, m)) break;
                    int mid = 0;
                    const int rc = mosquitto_publish(Mosq, &mid, m.Topic.c_str(), static_cast<int>(m.Payload.size()),
                                                     m.Payload.data(), 1, false);
                    if (rc == MOSQ_ERR_OVERSIZE_PACKET) {
                        // Over the broker's packet size: it would be so at every try.
                        Refuse(m.Topic, "over the broker's maximum packet size");
                        Queue->Acknowledge(NextToSend++);
                        continue;
                    }
                    if (rc != MOSQ_ERR_SUCCESS) {
                        Lost(mosquitto_strerror(rc));
                        break;
                    }
                    InFlight[mid] = NextToSend++;
                }
            }

            pollfd fds[2] = {{WakeRead, POLLIN, 0}, {-1, 0, 0}};
            if (Mosq) {
                fds[1].fd = mosquitto_socket(Mosq);
                fds[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(Mosq) ? POLLOUT : 0));
            }
            int timeout = 250;
            if (!Mosq) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(RetryAt - Clock::now()).count();
                timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(wait, 1000)));
            }
            if (stopping) timeout = std::min(timeout, 50);
            poll(fds, Mosq ? 2 : 1, timeout);
            char drain[256];
            while (read(WakeRead, drain, sizeof drain) > 0) {
            }
            if (Mosq && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
                const int rc = mosquitto_loop_read(Mosq, 1000);
                if (Refused && Fallback) {
                    Refused = Fallback = false;
                    Drop();
                    RetryAt = Clock::now();
                } else if (Refused) {
                    Refused = false;
                    Drop();
                    RetryAt = Clock::now() + Backoff;
                    Backoff = std::min<Clock::duration>(Backoff * 2, LastRetry);
                } else if (rc == MOSQ_ERR_TLS && !Up) {
                    TlsFailed();
                    Drop();
                    RetryAt = Clock::now() + Backoff;
                    Backoff = std::min<Clock::duration>(Backoff * 2, LastRetry);
                } else if (rc != MOSQ_ERR_SUCCESS) {
                    Lost(rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc));
                } else if (!Relapse.empty()) {
                    Lost(Relapse);
                }
                Relapse.clear();
            }
            if (Mosq && (fds[1].revents & POLLOUT)) {
                const int rc = mosquitto_loop_write(Mosq, 1000);
                if (rc != MOSQ_ERR_SUCCESS) Lost(mosquitto_strerror(rc));
            }
            if (Mosq) {
                const int rc = mosquitto_loop_misc(Mosq);
                if (rc != MOSQ_ERR_SUCCESS) Lost(mosquitto_strerror(rc));
            }
            if (Clock::now() - lastSync >= std::chrono::seconds(1)) {
                Queue->Sync();
                lastSync = Clock::now();
            }
            std::lock_guard<std::mutex> hold(M);
            Held = Queue->End() - Queue->Front();
            QueueDropped = Queue->Dropped();
        }
        Finish();
        {
            std::lock_guard<std::mutex> hold(M);
            Held = Queue->End() - Queue->Front();
            QueueDropped = Queue->Dropped();
        }
        Decide(Outcome::Unreachable, std::string());
        std::lock_guard<std::mutex> hold(M);
        Finished = true;
        Changed.notify_all();
    }

    // A clean stop says offline itself, since the broker sends the last
    // will only for a connection that breaks.
    void Finish() {
        Queue->Sync();
        if (!Mosq) return;
        if (Up) {
            mosquitto_publish(Mosq, nullptr, StatusTopic.c_str(), 7, "offline", 1, true);
            const auto end = Clock::now() + std::chrono::milliseconds(500);
            while (Mosq && mosquitto_want_write(Mosq) && Clock::now() < end)
                if (mosquitto_loop_write(Mosq, 100) != MOSQ_ERR_SUCCESS) break;
            mosquitto_disconnect(Mosq);
            mosquitto_loop_write(Mosq, 1);
        }
        mosquitto_destroy(Mosq);
        Mosq = nullptr;
    }

    MqttSettings S;
    std::string StatusTopic;

    // Shared with the reading threads and the HTTP thread.
    mutable std::mutex M;
    std::condition_variable Changed;
    std::deque<MqttMessage> Incoming;
    std::map<std::string, std::uint64_t> NextSeq;
    std::map<std::string, std::string> States;
    bool StatesChanged = false;
    std::uint64_t HandDropped = 0, QueueDropped = 0, Held = 0;
    std::uint64_t Denied = 0;    // readings the broker refused (MQTT 5)
    std::uint64_t Attempts = 0;  // connection attempts, the first included
    bool Online = false;
    bool Stopping = false;
    Clock::time_point Deadline;
    Outcome First = Outcome::Pending;
    std::string FirstReason;
    bool Finished = false;  // the thread has left its loop

    // The sink's thread only.
    std::unique_ptr<MqttQueue> Queue;
    struct mosquitto *Mosq = nullptr;
    bool Up = false, Refused = false;
    bool V5 = true;               // until the broker says it speaks 3.1.1 only
    bool Fallback = false;        // the refusal in hand was of the protocol version
    std::uint64_t DeniedRun = 0;  // readings refused since the last one taken
    Clock::time_point UpSince;
    std::string Relapse;    // a reason to drop the connection, found in a callback
    bool Announce = false;  // connected: status and states are due
    std::map<int, std::uint64_t> InFlight;
    std::map<std::string, std::string> SentStates;
    std::uint64_t NextToSend = 0;
    Clock::time_point RetryAt = Clock::now();
    Clock::duration Backoff = FirstRetry;
    std::string Reported;  // the outage last reported, empty while connected

    int WakeRead = -1, WakeWrite = -1;
    std::thread Worker;
};

}  // namespace

std::unique_ptr<MqttPublisher> OpenMqtt(const MqttSettings &settings, std::string &error) {
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        // A broker that goes away mid-write must not end the program.
        std::signal(SIGPIPE, SIG_IGN);
    });
    std::unique_ptr<MqttQueue> queue;
    if (settings.QueueFolder.empty())
        queue = MemoryMqttQueue(settings.MemoryLimit);
    else if (!(queue = DiskMqttQueue(settings.QueueFolder, settings.DiskLimit, error)))
        return nullptr;
    auto p = std::make_unique<Publisher>(settings, std::move(queue));
    if (!p->Start(error)) {
        if (!p->Close(0))
            static_cast<void>(p.release());  // its thread is stuck in a connection attempt; the process ends soon
        return nullptr;
    }
    return p;
}
