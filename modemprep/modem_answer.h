#pragma once

#include <QString>

namespace modemprep {

enum class AnswerVerdict {
    Pending, // no final result line yet
    Ok,      // "OK", or "0" after ATV0
    Failed,  // ERROR, NO CARRIER, CONNECT, BUSY, ... in words or digits, +CME/+CMS ERROR
};

// Judges what a modem has sent since `command` went out, by its first final result line.
// A line counts once its CR or LF has come; the echo of the command (a line equal to it),
// information lines, empty lines and an unsolicited RING are passed over.
AnswerVerdict judgeAnswer(const QString& received, const QString& command);

} // namespace modemprep
