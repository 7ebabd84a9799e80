#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What the PC's modem has said about a dial so far. The modem echoes the command line (E1) and
// answers with a result line, in words (V1: "\r\nCONNECT 9600\r\n") or as a number (V0: "1\r").
// The parser is a pure function over every byte received since the dial, so it can be fed the
// growing buffer again after each read.
namespace vq530read {

enum class DialState {
    Waiting,   // no result line yet
    Connected, // CONNECT in any form: the call stands and the line carries the meter
    Refused,   // a final answer that ends the dial: the call did not come up
};

struct DialAnswer {
    DialState state = DialState::Waiting;
    QString resultLine; // the result line as the modem sent it ("BUSY", "7", "CONNECT 9600")
    QString reason;     // in words for the log ("BUSY", "NO CARRIER", "OK instead of CONNECT")
    qsizetype end = 0;  // where the result line ends in what was parsed: what follows came after
};

// Reads complete lines (ended by CR or LF) in order and stops at the first final result:
// CONNECT... (or the numeric 1, 5, 10 to 19) connects; NO CARRIER (3), ERROR (4), NO DIALTONE
// (6), BUSY (7), NO ANSWER (8), a +CME ERROR and a bare OK (0, the modem did not start a data
// call) refuse. RING (2), the echo of a command ("AT...") and any other line (unsolicited
// reports of a GSM modem) are skipped. A line still without its end is not judged.
DialAnswer parseDialAnswer(QByteArrayView received);

// True when `received` holds the modem's NO CARRIER line in words: the call has dropped. Only
// the words are looked for, since the numeric form ("3" CR) can also be the last two bytes of
// a meter's reply.
bool containsNoCarrier(QByteArrayView received);

} // namespace vq530read
