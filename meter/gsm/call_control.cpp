/*
 * Sends the dial, escape and hang-up commands to the modem and manages the watch on the call's
 * carrier. The three commands share one send routine, which uses the link's own request and reply
 * buffers only while no exchange is running. Sending does not change the watch; that is done
 * separately by watchNewCall, endCall and carryCallIntoStart through link.carrier and
 * link.callWatched.
 */
#include "meter/gsm/call_control.h"

#include "meter/link/frame_trace.h"
#include "platform/cp1251.h"

#include <algorithm>

namespace gsm {

namespace {

constexpr char carriageReturn = '\r';
constexpr std::size_t replyFillLength = 52;

void sendModemCommand(meterlink::Link& link, const QByteArray& command) {
    const auto length = static_cast<std::uint16_t>(
        std::min<qsizetype>(command.size(), static_cast<qsizetype>(link.request.size())));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(command.constData());
    if (!link.exchangeInProgress) {
        std::fill_n(link.reply.begin(), replyFillLength, meterlink::replyFillByte);
        std::copy_n(bytes, length, link.request.begin());
        bytes = link.request.data();
    }
    if (!link.line)
        return;
    link.line->send(link.settings.port, bytes, length);
    if (link.trace)
        link.trace->modemSent(QByteArrayView(command).first(length));
}

} // namespace

QByteArray dialCommand(const QString& DialText) {
    // The text is cut before CR is added, so a long entry cannot push the terminator out: 20
    // characters go out as the first 15 and CR.
    QByteArray command = platform::toCp1251(QStringView(DialText).left(dialTextLength));
    command.append(carriageReturn);
    return command;
}

QByteArray escapeCommand() {
    return QByteArrayLiteral("+++");
}

QByteArray hangUpCommand() {
    return QByteArrayLiteral("ATH\r");
}

void SendDial(meterlink::Link& link, const QString& DialText) {
    sendModemCommand(link, dialCommand(DialText));
}

void SendEscape(meterlink::Link& link) {
    sendModemCommand(link, escapeCommand());
}

void SendHangUp(meterlink::Link& link) {
    sendModemCommand(link, hangUpCommand());
}

void watchNewCall(meterlink::Link& link) {
    if (!link.exchangeInProgress && link.line)
        link.line->discardInput(link.settings.port);
    // A loss left by an earlier call must be cleared here, because feed returns early once the
    // carrier is lost.
    link.carrier.reset();
    link.callWatched = true;
}

void endCall(meterlink::Link& link) {
    // Without a watched call the carrier state is left alone, so an unwatched connection is not
    // marked as lost.
    if (link.callWatched)
        link.carrier.endedHere();
}

void carryCallIntoStart(meterlink::Link& link, std::uint8_t port, bool dialTimerPending) {
    const bool samePort = port == link.settings.port;
    const bool callOver = link.carrier.carrierLost() && !dialTimerPending;
    if (link.callWatched && samePort && !callOver)
        return;
    link.carrier.reset();
    link.callWatched = false;
}

} // namespace gsm
