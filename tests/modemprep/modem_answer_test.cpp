// How a run of "Все шаги" judges what the modem sent after a command.

#include "modemprep/modem_answer.h"

#include <gtest/gtest.h>

using modemprep::AnswerVerdict;
using modemprep::judgeAnswer;

namespace {

// Each row hands judgeAnswer everything received so far together with the command sent. Lines are
// judged in order, and a line counts once a CR has ended it, so "\r\nOK" is still Pending while
// "\r\nOK\r" is Ok.
TEST(ModemAnswer, FirstFinalResultLineDecides) {
    struct Case {
        const char* name;
        const char* received;
        // Needed to tell an echo from an answer: a first line equal to the command is skipped
        // once.
        const char* command;
        AnswerVerdict verdict;
    };
    // For "ATV0\r0\r" the first line equals the command and is passed over as echo, then "0" gives
    // Ok. For "0\r0\r" with the command "0", one "0" is taken as echo and the second as the
    // answer. Blank lines, information lines and RING, also in its numeric form 2, decide nothing
    // and leave the search going. A final result other than OK counts as Failed, CONNECT included,
    // because a set-up step expects plain OK.
    const Case cases[] = {
        {"nothing yet", "", "AT&F", AnswerVerdict::Pending},
        {"echo only", "AT&F\r", "AT&F", AnswerVerdict::Pending},
        {"verbose OK after the echo", "AT&F\r\r\nOK\r\n", "AT&F", AnswerVerdict::Ok},
        {"verbose OK without echo", "\r\nOK\r\n", "ATV1", AnswerVerdict::Ok},
        {"OK whose line has not ended", "\r\nOK", "ATV1", AnswerVerdict::Pending},
        {"OK ended by CR alone", "\r\nOK\r", "ATV1", AnswerVerdict::Ok},
        {"numeric OK", "0\r", "ATV0", AnswerVerdict::Ok},
        {"numeric OK after the echo", "ATV0\r0\r", "ATV0", AnswerVerdict::Ok},
        {"numeric ERROR", "4\r", "AT+XYZ", AnswerVerdict::Failed},
        {"numeric NO CARRIER", "3\r", "ATO", AnswerVerdict::Failed},
        {"numeric CONNECT", "1\r", "ATD5", AnswerVerdict::Failed},
        {"verbose ERROR", "\r\nERROR\r\n", "ATD123", AnswerVerdict::Failed},
        {"NO CARRIER", "\r\nNO CARRIER\r\n", "ATO", AnswerVerdict::Failed},
        {"BUSY", "\r\nBUSY\r\n", "ATD5", AnswerVerdict::Failed},
        {"NO DIALTONE", "\r\nNO DIALTONE\r\n", "ATD5", AnswerVerdict::Failed},
        {"NO ANSWER", "\r\nNO ANSWER\r\n", "ATD5", AnswerVerdict::Failed},
        {"CONNECT with speed", "\r\nCONNECT 9600\r\n", "ATD5", AnswerVerdict::Failed},
        {"+CME ERROR", "\r\n+CME ERROR: 10\r\n", "AT+CPIN?", AnswerVerdict::Failed},
        {"+CMS ERROR", "\r\n+CMS ERROR: 500\r\n", "AT+CMGS", AnswerVerdict::Failed},
        {"information line before OK", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n", "AT+CSQ",
         AnswerVerdict::Ok},
        {"information line alone", "\r\n+CSQ: 20,99\r\n", "AT+CSQ", AnswerVerdict::Pending},
        {"unsolicited RING first", "\r\nRING\r\n\r\nOK\r\n", "ATS0=2", AnswerVerdict::Ok},
        {"numeric RING is no result of the command", "2\r", "ATS0=2", AnswerVerdict::Pending},
        {"the first final line wins", "\r\nERROR\r\n\r\nOK\r\n", "AT", AnswerVerdict::Failed},
        {"OK inside a longer line is none", "\r\nOKAY\r\n", "AT", AnswerVerdict::Pending},
        {"lower case is not a result", "\r\nok\r\n", "AT", AnswerVerdict::Pending},
        // A command that reads like a result: its echo is passed over, the answer is not.
        {"echo of a command 0", "0\r", "0", AnswerVerdict::Pending},
        {"echo of ERROR then OK", "ERROR\r\r\nOK\r\n", "ERROR", AnswerVerdict::Ok},
        {"echo and a second line like it", "0\r0\r", "0", AnswerVerdict::Ok},
        {"empty command", "\r", "", AnswerVerdict::Pending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole text is passed in one call, so a row describes a state of the receive buffer,
        // not a sequence of arrivals.
        EXPECT_EQ(judgeAnswer(QString::fromLatin1(c.received), QString::fromLatin1(c.command)),
                  c.verdict);
    }
}

} // namespace
