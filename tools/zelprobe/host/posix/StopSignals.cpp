#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "../Host.h"

namespace Host {
namespace {

std::atomic<bool> Stop(false);
std::atomic<bool> Reopen(false);

extern "C" void OnStop(int) {
    if (Stop.exchange(true)) _exit(130);
}

extern "C" void OnHangUp(int) {
    Reopen.store(true);
}

}  // namespace

void CatchStopSignals(bool hangUpReopens) {
    struct sigaction a {};
    a.sa_handler = OnStop;
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, nullptr);
    sigaction(SIGTERM, &a, nullptr);
    if (hangUpReopens) a.sa_handler = OnHangUp;
    sigaction(SIGHUP, &a, nullptr);
    // A file-size limit gives EFBIG to the write, which is reported, not a
    // signal that ends the process.
    signal(SIGXFSZ, SIG_IGN);
}

const std::atomic<bool> &StopFlag() {
    return Stop;
}

bool TakeReopenRequest() {
    return Reopen.exchange(false);
}

void QuickExit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

}  // namespace Host
