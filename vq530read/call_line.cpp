/*
 * Puts checks between the reader and an inner serial line: send and receive first ask whether the
 * running try may still go on. A dropped call, a closed port or a stop signal counts only while a
 * link is watched; a deadline counts with or without one. Whatever ends the try is passed on as a
 * stop request to the watched link, and from then on receive returns 0 without touching the inner
 * line. watchCall and setDeadline clear the marks left by earlier use, so they come before the
 * exchanges they govern.
 */
#include "vq530read/call_line.h"

#include "meter/link/frame_trace.h"
#include "meter/link/transact.h"

#include <algorithm>

namespace vq530read {
CallLine::CallLine(meterlink::SerialLine& inner, PortOpen portOpen, std::function<bool()> stop)
    : inner(inner), portOpen(std::move(portOpen)), stop(std::move(stop)) {}

std::int32_t CallLine::open(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                            std::uint8_t parity, std::uint8_t stopBits) {
    return inner.open(port, baud, dataBits, parity, stopBits);
}

std::int32_t CallLine::close(std::uint8_t port) {
    return inner.close(port);
}

std::int32_t CallLine::send(std::uint8_t port, const std::uint8_t* buffer, std::uint16_t length) {
    if (watched && (watched->callDropped() || lost))
        return -1;
    const std::int32_t result = inner.send(port, buffer, length);
    lastSendTime = std::chrono::steady_clock::now();
    return result;
}

std::uint16_t CallLine::receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                                std::uint16_t length, std::uint16_t* word) {
    if (watched && stop && stop())
        watched->stop.request();
    if (budgetEnd) {
        const auto left = *budgetEnd - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            spent = true;
            if (watched)
                watched->stop.request();
        } else {
            // Rounding up turns 0.4 ms left into a wait of 1 ms, not 0. With 250 ms left, a wait
            // of 1000 ms becomes 250 and one of 100 stays 100.
            const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            timeoutMs = static_cast<std::uint32_t>(
                std::min<std::int64_t>(timeoutMs, static_cast<std::int64_t>(leftMs)));
        }
    }
    // A try that will be thrown away waits for nothing.
    if ((watched && watched->stop.requested()) || spent)
        return 0;
    const std::uint16_t count = inner.receive(port, buffer, timeoutMs, length, word);
    noteReceived(port, count, length);
    return count;
}

void CallLine::setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    budgetEnd = deadline;
    spent = false;
}

void CallLine::discardInput(std::uint8_t port) {
    inner.discardInput(port);
}

bool CallLine::callDropped() const {
    return watched && watched->callDropped();
}

void CallLine::watchCall(meterlink::Link* link, QByteArrayView alreadyReceived) {
    // The former link is written to here, so it must still exist: end the watch with nullptr
    // before destroying it.
    if (watched) {
        watched->callWatched = false;
        watched->endOperationOnCallDrop = false;
        watched->carrier.reset();
    }
    watched = link;
    lost = false;
    if (!link)
        return;
    // The dial's answer has been read by then: the call stands.
    link->carrier.reset(meterlink::CarrierWatch::Phase::Connected);
    link->callWatched = true;
    link->endOperationOnCallDrop = true;
    if (link->carrier.feed({reinterpret_cast<const std::uint8_t*>(alreadyReceived.data()),
                            static_cast<std::size_t>(alreadyReceived.size())}))
        link->stop.request();
}

void CallLine::noteReceived(std::uint8_t port, std::uint16_t count, std::uint16_t wanted) {
    if (!watched)
        return;
    // A quiet line and a closed port both give fewer bytes than wanted; only portOpen tells them
    // apart.
    if (count < wanted && portOpen && !portOpen(port))
        lost = true;
    if (lost || (stop && stop()))
        watched->stop.request();
}

} // namespace vq530read
