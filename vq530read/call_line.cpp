#include "vq530read/call_line.h"

#include "meter/link/frame_trace.h"
#include "meter/link/transact.h"

#include <algorithm>
#include <array>

namespace vq530read {
namespace {

constexpr std::uint16_t discardScanLength = 512;

} // namespace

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
    if (watched && (carrier.carrierLost() || lost))
        return -1;
    const std::int32_t result = inner.send(port, buffer, length);
    lastSendTime = std::chrono::steady_clock::now();
    return result;
}

std::uint16_t CallLine::receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                                std::uint16_t length, std::uint16_t* word) {
    if (watched && stop && stop())
        watched->abortRequested = true;
    // A try that will be thrown away waits for nothing.
    if (watched && watched->abortRequested)
        return 0;
    const std::uint16_t count = inner.receive(port, buffer, timeoutMs, length, word);
    noteReceived(port, buffer, count, length);
    return count;
}

void CallLine::discardInput(std::uint8_t port) {
    if (watched) {
        std::array<std::uint8_t, discardScanLength> stale{};
        std::uint16_t word = 0;
        const std::uint16_t count = inner.receive(port, stale.data(), 0, discardScanLength, &word);
        noteReceived(port, stale.data(), count, 0);
        if (watched && watched->trace)
            watched->trace->staleRead(std::span(stale.data(), std::min(count, discardScanLength)));
    }
    inner.discardInput(port);
}

void CallLine::watchCall(meterlink::Link* link, QByteArrayView alreadyReceived) {
    watched = link;
    // The dial's answer has been read by then: the call stands.
    carrier.reset(meterlink::CarrierWatch::Phase::Connected);
    lost = false;
    if (carrier.feed({reinterpret_cast<const std::uint8_t*>(alreadyReceived.data()),
                      static_cast<std::size_t>(alreadyReceived.size())}) &&
        watched)
        watched->abortRequested = true;
}

void CallLine::noteReceived(std::uint8_t port, const std::uint8_t* bytes, std::uint16_t count,
                            std::uint16_t wanted) {
    if (!watched)
        return;
    const bool carrierWasLost = carrier.carrierLost();
    carrier.feed(std::span<const std::uint8_t>(bytes, count));
    if (!carrierWasLost && carrier.carrierLost() && watched->trace)
        watched->trace->modemLine("NO CARRIER");
    if (count < wanted && portOpen && !portOpen(port))
        lost = true;
    if (carrier.carrierLost() || lost || (stop && stop()))
        watched->abortRequested = true;
}

} // namespace vq530read
