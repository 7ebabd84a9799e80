#pragma once

#include "meter/link/transact.h"

#include <QByteArray>
#include <QString>

// The commands of a CSD call to the PC's modem. They go out on the connection's port through
// the same send as the meter requests; no answer of the modem is read here.
namespace gsm {

// The dial is the phone entry itself, which already holds the modem's dial command (ATD and
// the number): its first 15 characters, Windows-1251, then CR. A shorter text goes out as its
// own characters and CR; an empty one as CR alone.
constexpr int dialTextLength = 15;
QByteArray dialCommand(const QString& DialText);
QByteArray escapeCommand(); // "+++", no terminator
QByteArray hangUpCommand(); // "ATH" CR

// Each send fills the reply buffer with 0x01, places the command at the start of the request
// buffer and sends it. A send made while an exchange waits for its reply (a timer or button of
// the call, handled between the slices of that wait) leaves both buffers to the exchange and
// sends from its own copy, so the reply being received and the frame that may be repeated stay
// intact.
void SendDial(meterlink::Link& link, const QString& DialText);
void SendEscape(meterlink::Link& link);
void SendHangUp(meterlink::Link& link);

// A dial begins a new call, whose exchanges are watched for the modem's refusal of the dial or
// its NO CARRIER from then on. What the line still holds from before (the NO CARRIER of an earlier
// call among it) is dropped first, unless an exchange is reading it right now.
void watchNewCall(meterlink::Link& link);
// A new connection (Start) on `port`. The watch of a call on that port goes on while the call
// may still stand (the new connection goes over it) or its dial's timer is still to start a
// connection over it (a refused dial must still fail that start at once). A call that is over
// with nothing of it still due, or a call on another port, says nothing about this line: no
// call is watched until the next dial.
void carryCallIntoStart(meterlink::Link& link, std::uint8_t port, bool dialTimerPending);
// The user ends a watched call. The escape puts the modem back in command mode, where it would
// answer a running operation's further frames with their own echo, which passes the checksum:
// from here on they fail at once, as after the far end's NO CARRIER, until the next dial.
void endCall(meterlink::Link& link);

} // namespace gsm
