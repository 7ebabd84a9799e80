#pragma once

#include "meter/link/carrier_watch.h"
#include "meter/link/echo_watch.h"
#include "meter/link/frames.h"
#include "meter/link/serial_line.h"
#include "meter/link/stop_token.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace meterlink {

class FrameTrace;

struct LinkSettings {
    std::uint8_t port = 0;
    std::uint8_t address = 0;
    std::uint16_t replyLength = 0; // 11 from start-up
    std::uint16_t receiveWord = 0; // 200 from start-up; only passed to the library
};

// Reset by Start only. Counters wrap instead of overflowing.
struct LinkStats {
    std::int32_t requests = 0;
    std::int32_t timeouts = 0;
    std::int32_t errors = 0;
};

// Why a running operation is ended from outside.
enum class AbortReason {
    WindowClosing,
    Stopped, // the user pressed Stop
};

// Thrown out of Transact when the window is closing or Stop was pressed: the running
// operation ends after the current try, keeping everything already written.
struct ExchangeAborted {
    AbortReason reason = AbortReason::WindowClosing;
};

// All the state of the meter link, one for the program.
struct Link {
    LinkSettings settings;
    LinkStats stats;
    int LinkFailed = 0; // sticky: set when a request gives up, cleared by the callers that own it
    int ReplyBad = 0;   // left by the latest reply check
    std::uint32_t lastReceiveResult = 0;
    std::uint8_t lastReplySum = 0;

    // The one request and one reply buffer; modem commands use them too.
    std::array<std::uint8_t, 16> request{};
    std::array<std::uint8_t, 52> reply{};

    SerialLine* line = nullptr;
    // The window's "handle waiting messages once", right after each send.
    std::function<void()> handleMessages;
    // After every try, whatever its outcome: the running operation's progress.
    std::function<void()> tryDone;
    // Requested when the window closes or Stop is pressed during an exchange (and by the reader's
    // stop, a dropped call or a give-up); cleared by whoever started the operation once it has
    // ended.
    StopToken stop;
    AbortReason abortReason = AbortReason::WindowClosing;
    // True while Transact runs: a modem command sent meanwhile must leave the buffers alone.
    bool exchangeInProgress = false;
    // Set while a call stands (the window's dial, the reader's connect): the bytes the exchanges
    // receive are watched here, and only here, for the modem's NO CARRIER (or its refusal of the
    // dial). Once the call has dropped, no meter frame goes out any more (the modem would echo
    // it, and the echo passes the checksum): every try fails at once, as on a lost line, until
    // the next dial or Start.
    bool callWatched = false;
    CarrierWatch carrier;
    // Set by a caller that has no use for a dropped call's remaining requests (the batch reader
    // fails the node): the drop then ends the running operation after its current try, as a
    // Stop does.
    bool endOperationOnCallDrop = false;
    // Replies that only repeat their requests fail their tries; reset by Start.
    EchoWatch echo;
    // A meter that has stopped answering behind a live line: once this many requests in a row
    // have failed on every try, the running operation ends as after a Stop. 0: never (the
    // window goes on to the end of the report, as it always has).
    int giveUpAfter = 0;
    int failedInARow = 0;

    bool gaveUp() const { return giveUpAfter > 0 && failedInARow >= giveUpAfter; }
    // Told of every frame sent and every reply read, with its try and outcome, and of every
    // modem command; none when no trace is kept.
    FrameTrace* trace = nullptr;

    bool callDropped() const { return callWatched && carrier.carrierLost(); }

    std::span<const std::uint8_t, frameLength> replyFrame() const {
        return std::span<const std::uint8_t, frameLength>(reply.data(), frameLength);
    }
};

constexpr std::uint8_t replyFillByte = 0x01;
constexpr std::uint32_t replyTimeoutMs = 3000;
constexpr std::uint16_t drainLength = 40;

// One request: fill the reply buffer with 0x01, build the frame, then up to retryLimit + 1
// tries of drain read, discarding what the drain left, send, message handling, reply read and
// checksum check. Returns whether the last reply passed; the reply buffer keeps what arrived
// either way. On a dropped call the tries fail at once with the fill left in the reply buffer.
// Throws ExchangeAborted after a try when a stop is requested, and after the last try of the
// request that makes giveUpAfter requests in a row fail.
bool Transact(Link& link, std::uint8_t command, std::uint8_t byte3, std::uint8_t byte4,
              std::uint32_t value32, int retryLimit, std::uint32_t drainTimeoutMs);

// The reply check alone: records the sum and ReplyBad.
void checkReply(Link& link);

} // namespace meterlink
