#pragma once

#include "vq530read/modem_dialog.h"

#include <QString>
#include <chrono>
#include <functional>

namespace meterlink {
struct Link;
}

namespace vq530read {

class CallLine;

struct CallTiming {
    // How long the dial may take before the node counts as not answering.
    std::chrono::milliseconds connectTimeout{60000};
    // The modem's escape guard time (S12, 1 s by default): silence before and after "+++".
    std::chrono::milliseconds escapeGuard{1000};
    // How long the modem may take to confirm the escape and the hang-up.
    std::chrono::milliseconds answerWait{2000};
};

struct DialOutcome {
    DialAnswer answer; // Waiting when the wait ran out or a stop came first
    bool timedOut = false;
    bool stopped = false;  // a stop signal came during the wait
    bool lineLost = false; // the modem's port was lost during the wait
    bool silent = false;   // not a byte came from the modem, not even the echo of the dial
    double seconds = 0;    // from the dial to the result line or the end of the wait
    // What came after the result line in the same reads: on a call that drops at once, the
    // modem's NO CARRIER may already be among them.
    QByteArray afterAnswer;
};

// Sends the dial command of `phone` (the node file's whole command line) and reads the modem's
// answer in short slices until a result line, the connect time-out, a stop or the loss of
// `line`, the modem's port.
DialOutcome dialNode(meterlink::Link& link, const CallLine& line, const QString& phone,
                     const CallTiming& timing, const std::function<bool()>& stop);

struct ModemCheck {
    bool ok = false;
    // The modem's final answer other than OK ("ERROR", "+CME ERROR: 10"); empty when it said
    // nothing within the wait.
    QString refusal;
};

// Sends "AT" CR and waits up to `wait` for the modem's OK (words or digit). Not ok when it said
// nothing of the kind: no dial can come up over it.
ModemCheck checkModem(meterlink::Link& link, const CallLine& line, std::chrono::milliseconds wait);

struct HangUpOutcome {
    bool escapeConfirmed = false; // the modem said OK after "+++"
    bool hangUpConfirmed = false; // the modem said OK after "ATH"
};

// Ends a call whatever state it is in: waits until nothing has been sent for the guard time,
// sends "+++", keeps silent for the guard time (reading the modem's OK), sends "ATH" CR and
// waits briefly for its OK. Never interrupted by a stop: a call that was begun is always ended.
// A lost line ends each wait at once.
// After a refused dial the modem is in command mode already: `commandMode` skips the escape and
// its guard times, so a failed call costs no waiting.
HangUpOutcome endCall(meterlink::Link& link, const CallLine& line, const CallTiming& timing,
                      bool commandMode = false);

// True when `received` holds a line "OK" or "0".
bool containsOkLine(QByteArrayView received);

} // namespace vq530read
