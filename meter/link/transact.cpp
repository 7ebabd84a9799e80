/*
 * Carries one request to the meter and its reply back. Transact sends a private copy of the frame,
 * reads the reply into the link's shared buffer and repeats until checkReply accepts it or the
 * tries run out. Bytes read during an exchange also pass through watchReceived, so a lost call is
 * noticed from the data itself. A stop request leaves by exception, while an ordinary failure
 * returns false with LinkFailed set.
 */
#include "meter/link/transact.h"

#include "meter/link/frame_trace.h"

#include <algorithm>
#include <array>
#include <limits>

namespace meterlink {
namespace {

// Clears the flag on every way out of Transact, including the ExchangeAborted throws.
struct ExchangeMark {
    explicit ExchangeMark(Link& link) : link(link) { link.exchangeInProgress = true; }
    ~ExchangeMark() { link.exchangeInProgress = false; }
    ExchangeMark(const ExchangeMark&) = delete;
    ExchangeMark& operator=(const ExchangeMark&) = delete;
    Link& link;
};

// Adds in unsigned arithmetic, since signed overflow is undefined: 2147483647 becomes -2147483648.
void bump(std::int32_t& counter) {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

// Covers the 11-byte frame and one byte more. An untouched fill cannot pass the check: ten bytes
// of 0x01 sum to 10, while the checksum byte holds 1.
constexpr std::size_t replyFillLength = 12;
constexpr std::uint16_t staleScanLength = 512;

void watchReceived(Link& link, const std::uint8_t* bytes, std::uint16_t count) {
    if (!link.callWatched)
        return;
    // Taken before the feed, so the trace gets its line only at the moment the call is lost, not
    // on each later read.
    const bool wasLost = link.carrier.carrierLost();
    link.carrier.feed(std::span<const std::uint8_t>(bytes, count));
    if (!wasLost && link.carrier.carrierLost() && link.trace)
        link.trace->modemLine("NO CARRIER");
    if (link.endOperationOnCallDrop && link.carrier.carrierLost())
        link.stop.request();
}

// The stale bytes are dropped unread, but on a call a NO CARRIER among them still counts.
void watchStaleInput(Link& link, std::uint8_t port) {
    if (!link.callWatched)
        return;
    std::array<std::uint8_t, staleScanLength> stale{};
    std::uint16_t word = link.settings.receiveWord;
    const std::uint16_t count = link.line->receive(port, stale.data(), 0, staleScanLength, &word);
    watchReceived(link, stale.data(), std::min(count, staleScanLength));
    if (link.trace)
        link.trace->staleRead(std::span(stale.data(), std::min(count, staleScanLength)));
}

// The order decides which cause is shown. An echo has ReplyBad set to 1 and would otherwise pass
// for a checksum error; of 11 expected bytes, 7 give Short and 11 with a wrong sum give Checksum.
TryOutcome tryOutcome(const Link& link, bool dropped, bool echoed, std::uint16_t received,
                      std::uint16_t replyLength) {
    // The reader's drop ends its operation too: the drop is the cause to show.
    if (dropped)
        return TryOutcome::Dropped;
    if (link.stop.requested())
        return TryOutcome::Stopped;
    if (link.ReplyBad == 0)
        return TryOutcome::Ok;
    if (echoed)
        return TryOutcome::Echo;
    if (received == 0)
        return TryOutcome::Timeout;
    return received < replyLength ? TryOutcome::Short : TryOutcome::Checksum;
}

void reportTry(const Link& link) {
    if (link.tryDone)
        link.tryDone();
}

} // namespace

void checkReply(Link& link) {
    const auto reply = link.replyFrame();
    link.lastReplySum = frameSum(reply);
    link.ReplyBad = link.lastReplySum != reply[checksumOffset] ? 1 : 0;
}

bool Transact(Link& link, std::uint8_t command, std::uint8_t byte3, std::uint8_t byte4,
              std::uint32_t value32, int retryLimit, std::uint32_t drainTimeoutMs) {
    // A stop still pending ends the operation here, before buffers or counters change.
    if (link.stop.requested())
        throw ExchangeAborted{link.abortReason};
    const ExchangeMark mark(link);
    std::fill_n(link.reply.begin(), replyFillLength, replyFillByte);

    auto frame = std::span<std::uint8_t, frameLength>(link.request.data(), frameLength);
    buildRequestFrame(frame, {link.settings.address, command, byte3, byte4, value32});
    // Every try sends this copy: a modem command written into the request buffer meanwhile
    // must not change what this request repeats.
    std::array<std::uint8_t, frameLength> sent{};
    std::copy(frame.begin(), frame.end(), sent.begin());

    const auto replyLength = static_cast<std::uint16_t>(
        std::min<std::size_t>(link.settings.replyLength, link.reply.size()));
    // Counts the request once; each failed try adds one more to requests and one to errors. With
    // retryLimit 10, a request that never succeeds makes 11 tries: 12 requests, 11 errors, 1
    // timeout.
    bump(link.stats.requests);
    if (link.trace)
        link.trace->requestBegun();
    // What each try read, for the trace: a dropped call's fill replaces it in the buffer.
    std::array<std::uint8_t, std::tuple_size_v<decltype(link.reply)>> read{};
    int tries = 0;
    for (;;) {
        if (link.trace)
            link.trace->tryBegun(tries + 1);
        const std::uint8_t port = link.settings.port;
        const bool droppedBefore = link.callDropped();
        std::uint16_t received = 0;
        if (link.line && !droppedBefore) {
            const std::uint16_t drained = link.line->receive(
                port, link.reply.data(), drainTimeoutMs, drainLength, &link.settings.receiveWord);
            link.lastReceiveResult = drained;
            watchReceived(link, link.reply.data(), std::min(drained, drainLength));
            if (link.trace)
                link.trace->staleRead(std::span(link.reply.data(), std::min(drained, drainLength)));
            watchStaleInput(link, port);
            // Whatever the drain left (the tail of a late reply, line noise, a flood) came
            // before this request and cannot be its answer.
            link.line->discardInput(port);
            // Asked again because the two reads above may have found the NO CARRIER.
            if (!link.callDropped()) {
                link.line->send(port, sent.data(), frameLength);
                if (link.trace)
                    link.trace->frameSent(sent);
            }
        }
        // A Stop handled here takes effect only after the reply read below.
        if (link.handleMessages)
            link.handleMessages();
        if (link.line && !link.callDropped()) {
            received = link.line->receive(port, link.reply.data(), replyTimeoutMs, replyLength,
                                          &link.settings.receiveWord);
            link.lastReceiveResult = received;
            received = std::min(received, replyLength);
            watchReceived(link, link.reply.data(), received);
            if (link.trace)
                std::copy_n(link.reply.begin(), received, read.begin());
        }
        // What this try read on a call that has just dropped is the modem's text, not a reply.
        const bool dropped = droppedBefore || link.callDropped();
        // The fill goes back in when the call drops during this try, so that the modem's text can
        // neither pass the check nor be stored as a value.
        if (!droppedBefore && link.callDropped())
            std::fill_n(link.reply.begin(), replyFillLength, replyFillByte);
        checkReply(link);
        bool echoed = false;
        // A repeated request carries a valid checksum of its own, so the sum alone cannot reject
        // it.
        if (link.ReplyBad == 0 &&
            link.echo.isEcho(std::span<const std::uint8_t, frameLength>(sent), link.replyFrame())) {
            link.ReplyBad = 1;
            echoed = true;
        }
        if (link.trace)
            link.trace->replyRead(std::span(read.data(), received),
                                  tryOutcome(link, dropped, echoed, received, replyLength));
        // Comes before the success return: a good reply that arrives together with a stop is not
        // reported to the caller.
        if (link.stop.requested())
            throw ExchangeAborted{link.abortReason};
        if (link.ReplyBad == 0) {
            link.failedInARow = 0;
            reportTry(link);
            return true;
        }
        bump(link.stats.errors);
        bump(link.stats.requests);
        reportTry(link);
        if (link.stop.requested())
            throw ExchangeAborted{link.abortReason};
        ++tries;
        if (tries > retryLimit) {
            link.LinkFailed = 1;
            bump(link.stats.timeouts);
            if (link.failedInARow < std::numeric_limits<int>::max())
                ++link.failedInARow;
            // The stop stays requested after the throw, so further requests throw at once until
            // whoever started the operation clears it.
            if (link.gaveUp()) {
                link.stop.request();
                throw ExchangeAborted{link.abortReason};
            }
            return false;
        }
    }
}

} // namespace meterlink
