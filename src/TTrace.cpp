#include "TTrace.h"

#include <atomic>
#include <cstdio>

#include "TNumberText.h"
#include "TWCCriticalSection.h"
#include "platform/Thread.h"

namespace {
struct TraceState {
    TWCCriticalSection Lock;
    std::FILE *File = nullptr;
    uint32_t StartTick = 0;
    std::atomic<bool> On{false};
};

TraceState &State() {
    // Never destroyed: probes closed during unload may still trace.
    static TraceState *state = new TraceState;
    return *state;
}

void Write(const char *port, const char *direction, const std::string &text) {
    TraceState &s = State();
    if (!s.On.load(std::memory_order_acquire)) return;
    s.Lock.Enter();
    if (s.File) {
        const uint32_t ms = Platform::TickMs() - s.StartTick;
        const std::string seconds = TNumberText::Fixed(ms / 1000.0, 3, 10);
        std::fprintf(s.File, "%s %s %s %s\n", seconds.c_str(), port, direction, text.c_str());
        std::fflush(s.File);
    }
    s.Lock.Leave();
}
}  // namespace

bool TTrace::Start(const char *path) {
    Stop();
    if (!path || !*path) return true;
    TraceState &s = State();
    std::FILE *file = std::fopen(path, "w");
    if (!file) return false;
    s.Lock.Enter();
    s.File = file;
    s.StartTick = Platform::TickMs();
    s.On.store(true, std::memory_order_release);
    s.Lock.Leave();
    return true;
}

void TTrace::Stop() {
    TraceState &s = State();
    s.Lock.Enter();
    s.On.store(false, std::memory_order_release);
    if (s.File) std::fclose(s.File);
    s.File = nullptr;
    s.Lock.Leave();
}

bool TTrace::Active() {
    return State().On.load(std::memory_order_acquire);
}

std::string TTrace::Escape(const std::string &text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c > 0x7E) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += static_cast<char>(c);
    }
    return out;
}

void TTrace::Sent(const char *port, const std::string &text) {
    if (Active()) Write(port, ">>", text == "Null" ? std::string("\\x00\\r") : Escape(text));
}

void TTrace::Received(const char *port, const std::string &text) {
    if (Active()) Write(port, "<<", Escape(text));
}

void TTrace::Failure(const char *port, StatusCode code) {
    if (Active()) Write(port, "!!", "status " + std::to_string(code));
}

void TTrace::Note(const char *port, const std::string &text) {
    if (Active()) Write(port, "--", text);
}
