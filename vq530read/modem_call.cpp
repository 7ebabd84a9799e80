#include "vq530read/modem_call.h"

#include "meter/gsm/call_control.h"
#include "meter/link/frame_trace.h"
#include "meter/link/transact.h"
#include "vq530read/call_line.h"

#include <QList>
#include <array>

namespace vq530read {
namespace {

using SteadyClock = std::chrono::steady_clock;
// Bounds how late a stop or a deadline is noticed: both are looked at between slices.
constexpr std::uint32_t readSliceMs = 20;
constexpr std::uint16_t readChunk = 64;
// The modem times the guard with its own clock and sees our bytes a little after they leave;
// a short margin keeps both silences at least the guard time long as the modem measures them.
constexpr auto guardMargin = std::chrono::milliseconds(50);

// Reads what the modem sends within one slice and appends it to `received`; returns how many
// bytes came.
std::uint16_t readSlice(meterlink::Link& link, QByteArray& received) {
    std::array<std::uint8_t, readChunk> chunk{};
    std::uint16_t word = 0;
    const std::uint16_t count = link.line ? link.line->receive(link.settings.port, chunk.data(),
                                                               readSliceMs, readChunk, &word)
                                          : 0;
    received.append(reinterpret_cast<const char*>(chunk.data()), count);
    if (link.trace)
        link.trace->modemReceived(QByteArrayView(chunk.data(), count));
    return count;
}

// A read of a lost line returns at once: waiting on it would spin until the deadline.
bool lineGone(const meterlink::Link& link, const CallLine& line, std::uint16_t received) {
    return received == 0 && line.portClosed(link.settings.port);
}

// Reads until `done` says so, the time is over or the line is gone; returns whether `done` said
// so.
bool readUntil(meterlink::Link& link, const CallLine& line, QByteArray& received,
               SteadyClock::time_point deadline,
               const std::function<bool(const QByteArray&)>& done) {
    while (SteadyClock::now() < deadline) {
        const std::uint16_t count = readSlice(link, received);
        if (done && done(received))
            return true;
        if (lineGone(link, line, count))
            return false;
    }
    return false;
}

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

} // namespace

// LF is turned into CR first, so either one ends a line and CR LF only adds an empty line. The
// last piece is judged even without its line end, so an "OK" whose CR is still to come already
// counts.
bool containsOkLine(QByteArrayView received) {
    const QList<QByteArray> lines = received.toByteArray().replace('\n', '\r').split('\r');
    for (const QByteArray& line : lines)
        if (line.trimmed() == "OK" || line.trimmed() == "0")
            return true;
    return false;
}

ModemCheck checkModem(meterlink::Link& link, const CallLine& line, std::chrono::milliseconds wait) {
    QByteArray received;
    readSlice(link, received);
    received.clear();
    static constexpr std::array<std::uint8_t, 3> attention = {'A', 'T', '\r'};
    if (link.line) {
        link.line->send(link.settings.port, attention.data(),
                        static_cast<std::uint16_t>(attention.size()));
        if (link.trace)
            link.trace->modemSent(QByteArrayView(attention.data(), attention.size()));
    }
    ModemCheck check;
    // The whole wait is given to an OK: a stale result line that came before it (a NO CARRIER
    // of the last call, sent as the port opened) does not end the check.
    check.ok = readUntil(link, line, received, SteadyClock::now() + wait,
                         [](const QByteArray& bytes) { return containsOkLine(bytes); });
    if (const DialAnswer answer = parseDialAnswer(received);
        !check.ok && answer.state != DialState::Waiting)
        check.refusal = answer.resultLine;
    return check;
}

DialOutcome dialNode(meterlink::Link& link, const CallLine& line, const QString& phone,
                     const CallTiming& timing, const std::function<bool()>& stop) {
    QByteArray received;
    // Whatever the modem said before the dial (a late OK, an unsolicited report) is not its
    // answer to this dial.
    readSlice(link, received);
    received.clear();
    const auto start = SteadyClock::now();
    gsm::SendDial(link, phone);
    DialOutcome outcome;
    const auto deadline = start + timing.connectTimeout;
    while (SteadyClock::now() < deadline) {
        if (stop && stop()) {
            outcome.stopped = true;
            break;
        }
        const std::uint16_t count = readSlice(link, received);
        outcome.answer = parseDialAnswer(received);
        if (outcome.answer.state != DialState::Waiting) {
            outcome.afterAnswer = received.sliced(outcome.answer.end);
            break;
        }
        if (lineGone(link, line, count)) {
            outcome.lineLost = true;
            break;
        }
    }
    outcome.timedOut =
        outcome.answer.state == DialState::Waiting && !outcome.stopped && !outcome.lineLost;
    outcome.silent = received.isEmpty();
    outcome.seconds = secondsSince(start);
    return outcome;
}

HangUpOutcome endCall(meterlink::Link& link, const CallLine& line, const CallTiming& timing,
                      bool commandMode) {
    HangUpOutcome outcome;
    QByteArray received;
    if (commandMode) {
        gsm::SendHangUp(link);
        outcome.hangUpConfirmed =
            readUntil(link, line, received, SteadyClock::now() + timing.answerWait,
                      [](const QByteArray& bytes) { return containsOkLine(bytes); });
        return outcome;
    }
    const auto guard = timing.escapeGuard + guardMargin;
    const auto quietFrom = std::max(line.lastSend(), SteadyClock::now() - guard);
    readUntil(link, line, received, quietFrom + guard, {});

    gsm::SendEscape(link);
    const auto escapeSent = SteadyClock::now();
    received.clear();
    readUntil(link, line, received, escapeSent + guard, {});
    outcome.escapeConfirmed =
        containsOkLine(received) ||
        readUntil(link, line, received, SteadyClock::now() + timing.answerWait,
                  [](const QByteArray& bytes) { return containsOkLine(bytes); });

    gsm::SendHangUp(link);
    received.clear();
    outcome.hangUpConfirmed =
        readUntil(link, line, received, SteadyClock::now() + timing.answerWait,
                  [](const QByteArray& bytes) { return containsOkLine(bytes); });
    return outcome;
}

} // namespace vq530read
