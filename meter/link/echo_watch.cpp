/*
 * Decides, from replies that equal their requests, whether the line merely echoes. For some
 * commands one equal reply settles it; for others, different requests are gathered in a run until
 * runDecides finds enough of them. A differing reply clears the run but not an echo already found,
 * which stays until reset.
 */
#include "meter/link/echo_watch.h"

#include "meter/link/frames.h"

#include <algorithm>

namespace meterlink {
namespace {

constexpr std::uint8_t setClockCommand = 0;
constexpr std::uint8_t readClockCommand = 1;
constexpr std::uint8_t parameterCommand = 5;
constexpr std::uint8_t archiveRateCommand = 11;
constexpr std::uint8_t archiveCountCommand = 12;
constexpr std::uint8_t serialNumberIndex = 0;
constexpr std::size_t connectionStartRun = 6;
constexpr std::size_t mixedCommandRun = 13;

} // namespace

bool EchoWatch::isEcho(Frame request, Frame reply) {
    const std::uint8_t command = request[2];
    if (!std::equal(request.begin(), request.end(), reply.begin())) {
        run.clear();
        return false;
    }
    // Before an echo is found, an equal clock-set reply neither adds to the run nor breaks it.
    if (command == setClockCommand)
        return found; // its genuine answer repeats the request
    if (found)
        return true;
    if (command == readClockCommand || command == archiveRateCommand ||
        command == archiveCountCommand) {
        found = true;
        return true;
    }
    const RequestKey key{command, request[3], request[4], replyUnsigned(request)};
    // A repeated request counts once, so retries of one parameter whose value is 0 cannot fill the
    // run.
    if (std::find(run.begin(), run.end(), key) == run.end())
        run.push_back(key);
    found = runDecides();
    return found;
}

bool EchoWatch::runDecides() const {
    const bool askedSerial = std::any_of(run.begin(), run.end(), [](const RequestKey& key) {
        return std::get<0>(key) == parameterCommand && std::get<1>(key) == serialNumberIndex;
    });
    if (askedSerial && run.size() >= connectionStartRun)
        return true;
    const bool mixed = std::any_of(run.begin(), run.end(), [this](const RequestKey& key) {
        // Comparing with the first key is enough: if none differs from it, the run holds a single
        // command.
        return std::get<0>(key) != std::get<0>(run.front());
    });
    return mixed && run.size() >= mixedCommandRun;
}

void EchoWatch::reset() {
    run.clear();
    found = false;
}

} // namespace meterlink
