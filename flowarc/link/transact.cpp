/*
 * Sends one request over the serial line and repeats it until the reply's checksum holds or the
 * tries run out. Transact builds the frame; each try drains old input, sends, lets the window
 * handle its messages and waits for the reply, which checkReply then judges. The outcome stays in
 * the Link: reply bytes, ReplyBad, LinkFailed and the counters.
 */
#include "flowarc/link/transact.h"

#include <algorithm>

namespace meterlink {
namespace {

// The destructor clears the flag on exits by exception too. Marks must not nest: the inner one
// would clear the flag while the outer exchange still runs.
struct ExchangeMark {
    explicit ExchangeMark(Link& link) : link(link) { link.exchangeInProgress = true; }
    ~ExchangeMark() { link.exchangeInProgress = false; }
    ExchangeMark(const ExchangeMark&) = delete;
    ExchangeMark& operator=(const ExchangeMark&) = delete;
    Link& link;
};

// Adding as unsigned lets a full counter wrap, 2147483647 to -2147483648, where a signed increment
// would be undefined.
void bump(std::int32_t& counter) {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

} // namespace

void checkReply(Link& link) {
    const auto reply = link.replyFrame();
    link.lastReplySum = frameSum(reply);
    link.ReplyBad = link.lastReplySum != reply[checksumOffset] ? 1 : 0;
}

bool Transact(Link& link, std::uint8_t command, std::uint8_t byte3, std::uint8_t byte4,
              std::uint32_t value32, int retryLimit, std::uint32_t drainTimeoutMs) {
    if (link.abortRequested)
        throw ExchangeAborted{link.abortReason};
    const ExchangeMark mark(link);
    std::fill_n(link.reply.begin(), 12, replyFillByte);

    auto frame = std::span<std::uint8_t, frameLength>(link.request.data(), frameLength);
    buildRequestFrame(frame, {link.settings.address, command, byte3, byte4, value32});
    // Every try sends this copy: a modem command written into the request buffer meanwhile
    // must not change what this request repeats.
    std::array<std::uint8_t, frameLength> sent{};
    std::copy(frame.begin(), frame.end(), sent.begin());

    const auto replyLength = static_cast<std::uint16_t>(
        std::min<std::size_t>(link.settings.replyLength, link.reply.size()));
    bump(link.stats.requests);
    int tries = 0;
    for (;;) {
        const std::uint8_t port = link.settings.port;
        if (link.line) {
            link.lastReceiveResult = link.line->receive(port, link.reply.data(), drainTimeoutMs,
                                                        drainLength, &link.settings.receiveWord);
            // Whatever the drain left (the tail of a late reply, line noise, a flood) came
            // before this request and cannot be its answer.
            link.line->discardInput(port);
            link.line->send(port, sent.data(), frameLength);
        }
        if (link.handleMessages)
            link.handleMessages();
        if (link.line)
            link.lastReceiveResult = link.line->receive(port, link.reply.data(), replyTimeoutMs,
                                                        replyLength, &link.settings.receiveWord);
        checkReply(link);
        // Tested before the checksum verdict, so a stop asked for during the wait wins even over a
        // good reply.
        if (link.abortRequested)
            throw ExchangeAborted{link.abortReason};
        if (link.ReplyBad == 0)
            return true;
        bump(link.stats.errors);
        bump(link.stats.requests);
        ++tries;
        // With retryLimit 2 the third bad reply makes tries 3 and ends the loop: three sends in
        // all.
        if (tries > retryLimit) {
            link.LinkFailed = 1;
            bump(link.stats.timeouts);
            return false;
        }
    }
}

} // namespace meterlink
