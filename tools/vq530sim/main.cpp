// vq530sim [--prefix DIR] [--com N] [--baud B] [--modem] [--silent-after N]
//          [--fault-rate KIND:P:SEED]... [--fault NUMBER:KIND]... [--late-ms MS] [--slow-ms MS]
//          [--connect-ms MS] [--dial OUTCOME] [--drop-call-after N]
// KIND: drop, corrupt, late, short, extra, unplug, garbage, slow.
// OUTCOME: connect, busy, no-carrier, no-answer, no-dialtone, error, silent.
// Serves until SIGINT or SIGTERM.

#include "tools/vq530sim/simulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: vq530sim [--prefix DIR] [--com N] [--baud B] [--modem] "
                 "[--silent-after N]\n"
                 "                [--fault-rate KIND:P:SEED]... [--fault NUMBER:KIND]... "
                 "[--late-ms MS] [--slow-ms MS]\n"
                 "                [--connect-ms MS] [--dial OUTCOME] [--drop-call-after N]\n"
                 "KIND: drop, corrupt, late, short, extra, unplug, garbage, slow\n"
                 "OUTCOME: connect, busy, no-carrier, no-answer, no-dialtone, error, silent\n");
}

std::optional<vq530sim::Fault> faultByName(const std::string& name) {
    using vq530sim::Fault;
    if (name == "drop")
        return Fault::Drop;
    if (name == "corrupt")
        return Fault::CorruptChecksum;
    if (name == "late")
        return Fault::Late;
    if (name == "short")
        return Fault::Short;
    if (name == "extra")
        return Fault::Extra;
    if (name == "unplug")
        return Fault::Unplug;
    if (name == "garbage")
        return Fault::GarbageStart;
    if (name == "slow")
        return Fault::Slow;
    return std::nullopt;
}

std::optional<vq530sim::DialOutcome> dialOutcomeByName(const std::string& name) {
    using vq530sim::DialOutcome;
    const std::pair<const char*, DialOutcome> names[] = {
        {"connect", DialOutcome::Connect},        {"busy", DialOutcome::Busy},
        {"no-carrier", DialOutcome::NoCarrier},   {"no-answer", DialOutcome::NoAnswer},
        {"no-dialtone", DialOutcome::NoDialtone}, {"error", DialOutcome::Error},
        {"silent", DialOutcome::Silent}};
    for (const auto& [text, outcome] : names)
        if (name == text)
            return outcome;
    return std::nullopt;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vq530sim: %s\n", message.c_str());
    usage();
    std::exit(2);
}

long number(const std::string& text, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > INT32_MAX)
        fail(std::string("bad ") + what + ": " + text);
    return v;
}

struct RateSpec {
    vq530sim::Fault fault;
    double probability;
    uint32_t seed;
};

} // namespace

int main(int argc, char** argv) {
    vq530sim::Simulator::Options options;
    std::string prefix;
    if (const char* env = std::getenv("VQ530_PREFIX"); env && *env)
        prefix = env;
    else if (const char* home = std::getenv("HOME"))
        prefix = std::string(home) + "/.vq530";
    int com = 0;
    int silentAfter = -1;
    int dropCallAfter = -1;
    std::vector<RateSpec> rates;
    std::vector<std::pair<int, vq530sim::Fault>> faults;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--prefix") {
            prefix = value();
        } else if (arg == "--com") {
            com = static_cast<int>(number(value(), "port"));
        } else if (arg == "--baud") {
            options.baud = static_cast<uint32_t>(number(value(), "baud"));
        } else if (arg == "--modem") {
            options.modemMode = true;
        } else if (arg == "--silent-after") {
            silentAfter = static_cast<int>(number(value(), "count"));
        } else if (arg == "--late-ms") {
            options.lateDelayMs = static_cast<uint32_t>(number(value(), "delay"));
        } else if (arg == "--slow-ms") {
            options.slowDelayMs = static_cast<uint32_t>(number(value(), "delay"));
        } else if (arg == "--dial") {
            const std::string text = value();
            const auto outcome = dialOutcomeByName(text);
            if (!outcome)
                fail("bad --dial " + text);
            options.dialOutcome = *outcome;
        } else if (arg == "--drop-call-after") {
            dropCallAfter = static_cast<int>(number(value(), "count"));
        } else if (arg == "--connect-ms") {
            options.connectDelayMs = static_cast<uint32_t>(number(value(), "delay"));
        } else if (arg == "--fault-rate") {
            const std::string text = value();
            const auto c1 = text.find(':');
            const auto c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
            if (c2 == std::string::npos)
                fail("bad --fault-rate " + text);
            const auto fault = faultByName(text.substr(0, c1));
            char* end = nullptr;
            const std::string p = text.substr(c1 + 1, c2 - c1 - 1);
            const double probability = std::strtod(p.c_str(), &end);
            if (!fault || p.empty() || *end != '\0' || probability < 0 || probability > 1)
                fail("bad --fault-rate " + text);
            rates.push_back(
                {*fault, probability, static_cast<uint32_t>(number(text.substr(c2 + 1), "seed"))});
        } else if (arg == "--fault") {
            const std::string text = value();
            const auto c = text.find(':');
            const auto fault =
                c == std::string::npos ? std::nullopt : faultByName(text.substr(c + 1));
            if (!fault)
                fail("bad --fault " + text);
            faults.emplace_back(static_cast<int>(number(text.substr(0, c), "number")), *fault);
        } else if (arg == "-h" || arg == "--help") {
            usage();
            return 0;
        } else {
            fail("unknown argument " + arg);
        }
    }

    // Block the signals in every thread; this one takes them with sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        vq530sim::Simulator sim(options);
        for (const auto& r : rates)
            sim.setFaultRate(r.fault, r.probability, r.seed);
        for (const auto& [n, fault] : faults)
            sim.injectFault(n, fault);
        if (silentAfter >= 0)
            sim.goSilentAfter(silentAfter);
        if (dropCallAfter >= 0)
            sim.dropCallAfter(dropCallAfter);
        std::printf("device: %s\n", sim.devicePath().c_str());
        if (com > 0)
            std::printf("linked: %s\n", sim.linkAsCom(prefix, com).c_str());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&signals, &sig);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vq530sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
