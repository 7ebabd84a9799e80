#include "vq530read/stop_signals.h"

#include <csignal>

namespace vq530read {
namespace {

volatile std::sig_atomic_t requestedBySignal = 0;

extern "C" void onStopSignal(int number) {
    if (requestedBySignal == 0)
        requestedBySignal = number;
}

} // namespace

void installStopSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking wait on the line is cut short, and the next slice sees the flag.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed SSH session must not kill the reader in the middle of a call.
    sigaction(SIGHUP, &action, nullptr);
    // Nor a reader of stdout that went away: the write fails instead, and the call is ended.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool stopRequested() {
    return requestedBySignal != 0;
}

int stopSignal() {
    return static_cast<int>(requestedBySignal);
}

void setStopRequestedForTest(bool requested) {
    requestedBySignal = requested ? SIGTERM : 0;
}

} // namespace vq530read
