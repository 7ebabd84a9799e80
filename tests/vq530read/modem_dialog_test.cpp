/*
 * Feeds byte buffers, as a modem would send them, to the functions that judge the answer to a
 * dial, notice a dropped call and find an OK, so the tests need neither a modem nor a port. The
 * dial answers run as a table in which each row holds a buffer with the state and reason expected
 * of it. A second test gives one answer cut at every length, since a caller sees the buffer grow
 * while bytes still arrive. The last two tests guard against taking meter data or part of a word
 * for a modem message.
 */
#include "vq530read/modem_call.h"
#include "vq530read/modem_dialog.h"

#include <gtest/gtest.h>

namespace {

using vq530read::DialState;

struct DialCase {
    const char* what;
    // Built from a plain literal it ends at the first zero byte, so a row with such a byte has to
    // give its length, as the noise row does.
    QByteArray received;
    DialState state;
    // Empty while waiting. Words are kept as the modem sent them, small letters included; a
    // numeric connect keeps its code in brackets.
    const char* reason;
};

// Holds no state of its own; it only ties the test to the table's parameter type.
class ModemAnswers : public testing::TestWithParam<DialCase> {};

// Lines that settle nothing, such as the echo, a ring, a report or an unknown number, are passed
// over, and the first real result decides. In "2\r1\r" the 2 is a ring, so the 1 gives "CONNECT
// (1)".
TEST_P(ModemAnswers, AreJudgedByTheFirstResultLine) {
    const DialCase& c = GetParam();
    const vq530read::DialAnswer answer = vq530read::parseDialAnswer(c.received);
    EXPECT_EQ(answer.state, c.state) << c.what;
    EXPECT_EQ(answer.reason.toStdString(), c.reason) << c.what;
}

// The echo of the dial (E1), the words (V1) and the numbers (V0) of the usual result codes.
INSTANTIATE_TEST_SUITE_P(
    Table, ModemAnswers,
    testing::Values(
        DialCase{"nothing yet", "", DialState::Waiting, ""},
        DialCase{"only the echo", "ATD+79001234567\r", DialState::Waiting, ""},
        DialCase{"a result without its end", "ATD+79001234567\r\r\nCONNE", DialState::Waiting, ""},
        DialCase{"verbose connect", "ATD+79001234567\r\r\nCONNECT 9600\r\n", DialState::Connected,
                 "CONNECT 9600"},
        DialCase{"connect without speed", "\r\nCONNECT\r\n", DialState::Connected, "CONNECT"},
        DialCase{"lower case", "\r\nconnect 9600/rlp\r\n", DialState::Connected,
                 "connect 9600/rlp"},
        DialCase{"numeric connect", "ATD+79001234567\r1\r", DialState::Connected, "CONNECT (1)"},
        DialCase{"numeric connect 1200", "5\r", DialState::Connected, "CONNECT (5)"},
        DialCase{"numeric connect 9600", "12\r", DialState::Connected, "CONNECT (12)"},
        DialCase{"busy", "ATD+79001234567\r\r\nBUSY\r\n", DialState::Refused, "BUSY"},
        DialCase{"numeric busy", "7\r", DialState::Refused, "BUSY"},
        DialCase{"no carrier", "\r\nNO CARRIER\r\n", DialState::Refused, "NO CARRIER"},
        DialCase{"numeric no carrier", "3\r", DialState::Refused, "NO CARRIER"},
        DialCase{"no answer", "\r\nNO ANSWER\r\n", DialState::Refused, "NO ANSWER"},
        DialCase{"numeric no answer", "8\r", DialState::Refused, "NO ANSWER"},
        DialCase{"no dialtone", "\r\nNO DIALTONE\r\n", DialState::Refused, "NO DIALTONE"},
        DialCase{"numeric no dialtone", "6\r", DialState::Refused, "NO DIALTONE"},
        DialCase{"no dial tone in two words", "\r\nNO DIAL TONE\r\n", DialState::Refused,
                 "NO DIAL TONE"},
        DialCase{"error", "\r\nERROR\r\n", DialState::Refused, "ERROR"},
        DialCase{"numeric error", "4\r", DialState::Refused, "ERROR"},
        DialCase{"a GSM error", "\r\n+CME ERROR: 30\r\n", DialState::Refused, "+CME ERROR: 30"},
        DialCase{"OK to a dial is no data call", "\r\nOK\r\n", DialState::Refused,
                 "OK instead of CONNECT"},
        DialCase{"numeric OK", "0\r", DialState::Refused, "OK instead of CONNECT"},
        DialCase{"ring is skipped", "\r\nRING\r\n\r\nCONNECT 9600\r\n", DialState::Connected,
                 "CONNECT 9600"},
        DialCase{"numeric ring is skipped", "2\r1\r", DialState::Connected, "CONNECT (1)"},
        DialCase{"an unsolicited report is skipped", "\r\n+CREG: 1\r\n\r\nBUSY\r\n",
                 DialState::Refused, "BUSY"},
        DialCase{"an unknown number is skipped", "42\r", DialState::Waiting, ""},
        DialCase{"the first result counts", "\r\nBUSY\r\n\r\nCONNECT\r\n", DialState::Refused,
                 "BUSY"},
        DialCase{"line feeds alone end lines", "\nNO CARRIER\n", DialState::Refused, "NO CARRIER"},
        DialCase{"noise bytes", QByteArray("\x00\xff\x80\r\n", 5), DialState::Waiting, ""}),
    [](const testing::TestParamInfo<DialCase>& info) {
        // Test names may hold only letters, digits and underscores, so the index names the case
        // and its description appears in the failure message.
        return "case" + std::to_string(info.index);
    });

TEST(ModemAnswers, GrowingBufferGivesTheSameAnswerAtEveryCut) {
    const QByteArray whole = "ATD+79001234567\r\r\nCONNECT 9600\r\n";
    // The position just after the speed, 30 of 32 bytes. A buffer cut there still waits, because
    // more digits could follow; from the 31st byte, the carriage return, it is a connect.
    const qsizetype end = whole.indexOf("9600\r") + 4;
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        const auto state = vq530read::parseDialAnswer(whole.left(cut)).state;
        EXPECT_EQ(state, cut > end ? DialState::Connected : DialState::Waiting) << cut;
    }
}

// Half of the words is not yet a drop; the call is looked at again when more bytes have come.
TEST(CallDrop, IsSeenInWordsOnlyBecauseANumberCanEndAReply) {
    EXPECT_TRUE(vq530read::containsNoCarrier("\x23\x01\x05\r\nNO CARRIER\r\n"));
    EXPECT_FALSE(vq530read::containsNoCarrier("NO CARR"));
    // A reply whose checksum byte is '3': the numeric NO CARRIER would match it.
    EXPECT_FALSE(vq530read::containsNoCarrier(QByteArray("\x23\x01\x05\x00\x00\x00\x00\x00\x00"
                                                         "3\r",
                                                         11)));
}

// Both the word and the numeric 0 count when they fill a line. An echo alone does not, nor does
// another result, nor the letters inside a longer word such as BOOK.
TEST(ModemOk, IsALineOfItsOwn) {
    EXPECT_TRUE(vq530read::containsOkLine("+++\r\nOK\r\n"));
    EXPECT_TRUE(vq530read::containsOkLine("ATH\r0\r"));
    EXPECT_FALSE(vq530read::containsOkLine("+++"));
    EXPECT_FALSE(vq530read::containsOkLine("\r\nNO CARRIER\r\n"));
    EXPECT_FALSE(vq530read::containsOkLine("\r\nBOOK\r\n"));
}

} // namespace
