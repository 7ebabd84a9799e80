/*
 * Tells from the text received so far whether a command has ended, and how. judgeAnswer cuts the
 * text at each CR or LF and stops at the first final result, with isFailure recognising those
 * other than OK. No state is kept between calls: checkRunAnswer passes the whole answer collected
 * for the step at each poll, so a line split over two reads is judged once its end has come.
 */
#include "modemprep/modem_answer.h"

#include <QStringList>

namespace modemprep {
namespace {

// The final result codes other than OK, in words and as ATV0 gives them.
bool isFailure(const QString& line) {
    static const QStringList words = {QStringLiteral("ERROR"),       QStringLiteral("NO CARRIER"),
                                      QStringLiteral("NO DIALTONE"), QStringLiteral("BUSY"),
                                      QStringLiteral("NO ANSWER"),   QStringLiteral("CONNECT")};
    // 2 is absent because it is the digit form of RING, which does not end a command.
    static const QStringList digits = {QStringLiteral("1"), QStringLiteral("3"),
                                       QStringLiteral("4"), QStringLiteral("6"),
                                       QStringLiteral("7"), QStringLiteral("8")};
    if (digits.contains(line) || words.contains(line))
        return true;
    // "CONNECT 9600", "+CME ERROR: 10", "+CMS ERROR: 500"
    return line.startsWith(QStringLiteral("CONNECT ")) ||
           line.startsWith(QStringLiteral("+CME ERROR")) ||
           line.startsWith(QStringLiteral("+CMS ERROR"));
}

} // namespace

AnswerVerdict judgeAnswer(const QString& received, const QString& command) {
    qsizetype start = 0;
    bool echoSeen = false;
    for (qsizetype i = 0; i < received.size(); ++i) {
        if (received.at(i) != u'\r' && received.at(i) != u'\n')
            continue;
        // "AT&F\r\r\nOK\r\n" gives "AT&F", two empty lines and "OK", and is decided at the CR
        // after OK. An LF arriving later, when the next step is already out, is just an empty line
        // there.
        const QString line = received.mid(start, i - start).trimmed();
        start = i + 1;
        // Skipped once only: a second line equal to the command is judged like any other.
        if (!echoSeen && line == command.trimmed() && !line.isEmpty()) {
            echoSeen = true;
            continue;
        }
        if (line == u"OK" || line == u"0")
            return AnswerVerdict::Ok;
        if (isFailure(line))
            return AnswerVerdict::Failed;
    }
    return AnswerVerdict::Pending;
}

} // namespace modemprep
