#include "link/scripted_line.h"
#include "meter/gsm/call_control.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const char* text, std::size_t length) {
    return Bytes(text, text + length);
}

struct DialCase {
    const char* name;
    QString text;
    Bytes expected;
};

class DialBytes : public testing::TestWithParam<DialCase> {};

TEST_P(DialBytes, AreTheFirst15CharactersThenCr) {
    const QByteArray command = gsm::dialCommand(GetParam().text);
    EXPECT_EQ(Bytes(command.begin(), command.end()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DialBytes,
    testing::Values(DialCase{"exactly_15", "ATD+79001234567", bytesOf("ATD+79001234567\r", 16)},
                    DialCase{"longer_text_is_cut", "ATD+790012345678999",
                             bytesOf("ATD+79001234567\r", 16)},
                    DialCase{"initial_field_text", "+79000000000", bytesOf("+79000000000\r", 13)},
                    DialCase{"empty_field_sends_cr_alone", "", bytesOf("\r", 1)},
                    DialCase{"cyrillic_as_windows_1251", QString::fromUtf8("ATDЯ"),
                             Bytes{'A', 'T', 'D', 0xDF, '\r'}},
                    DialCase{"character_outside_the_code_page", QString::fromUtf8("ATD€1"),
                             bytesOf("ATD\x88"
                                     "1\r",
                                     6)}),
    [](const testing::TestParamInfo<DialCase>& info) { return std::string(info.param.name); });

class ModemSends : public ScriptedLinkTest {
protected:
    void SetUp() override {
        ScriptedLinkTest::SetUp();
        link.reply.fill(0xEE);
        link.request.fill(0xEE);
    }
};

TEST_F(ModemSends, EachCommandGoesOutFromTheRequestBufferWithTheReplyBufferFilled) {
    struct Case {
        void (*send)(meterlink::Link&);
        Bytes expected;
    };
    const Case cases[] = {
        {[](meterlink::Link& l) { gsm::SendDial(l, "ATD+79001234567890"); },
         bytesOf("ATD+79001234567\r", 16)},
        {[](meterlink::Link& l) { gsm::SendEscape(l); }, bytesOf("+++", 3)},
        {[](meterlink::Link& l) { gsm::SendHangUp(l); }, bytesOf("ATH\r", 4)},
    };
    for (const Case& sample : cases) {
        line.sent.clear();
        link.reply.fill(0xEE);
        sample.send(link);
        ASSERT_EQ(line.sent.size(), 1u);
        EXPECT_EQ(line.sent[0], sample.expected);
        EXPECT_TRUE(
            std::equal(sample.expected.begin(), sample.expected.end(), link.request.begin()));
        EXPECT_TRUE(std::all_of(link.reply.begin(), link.reply.end(),
                                [](std::uint8_t b) { return b == 0x01; }));
    }
}

TEST_F(ModemSends, AnEscapeDuringAnExchangeNeitherChangesTheRepeatNorTheReplyBeingRead) {
    // The first try gets no reply; while the exchange handles messages the user ends the
    // call; the repeat must still be the meter frame, and the second reply must pass.
    line.responder = [](const ScriptedLine::Bytes& sent, int number) -> ScriptedLine::Bytes {
        if (sent.size() != 11 || number == 1)
            return {};
        return replyWithValue(812, 0, 5);
    };
    bool escaped = false;
    link.handleMessages = [&] {
        if (!escaped) {
            escaped = true;
            gsm::SendEscape(link);
        }
    };
    EXPECT_TRUE(meterlink::Transact(link, 5, 0, 0, 0, 4, 30));
    ASSERT_EQ(line.sent.size(), 3u);
    EXPECT_EQ(line.sent[1], bytesOf("+++", 3));
    EXPECT_EQ(line.sent[2], line.sent[0]);
    EXPECT_EQ(line.sent[0][0], '#');
    EXPECT_FALSE(link.exchangeInProgress);
}

// "Разорвать связь": the user ends the call.
using EndOfCall = ScriptedLinkTest;

TEST_F(EndOfCall, SendsNoFurtherFrameOnTheCallButLeavesADirectLineAlone) {
    line.responder = [](const ScriptedLine::Bytes& sent, int) -> ScriptedLine::Bytes {
        return sent.size() == 11 ? replyWithValue(812, 0, 5) : ScriptedLine::Bytes{};
    };
    gsm::watchNewCall(link);
    gsm::SendEscape(link);
    gsm::endCall(link);
    EXPECT_TRUE(link.callDropped());
    line.sent.clear();
    EXPECT_FALSE(meterlink::Transact(link, 5, 0, 0, 0, 10, 70));
    EXPECT_TRUE(line.sent.empty()) << "a frame went to the modem after the escape";
    // The next dial is a call of its own.
    gsm::watchNewCall(link);
    EXPECT_TRUE(meterlink::Transact(link, 5, 0, 0, 0, 10, 70));
    // Without a dial of the window's there is no call to end: the line goes on as before.
    gsm::carryCallIntoStart(link, static_cast<std::uint8_t>(link.settings.port + 1), false);
    gsm::endCall(link);
    EXPECT_FALSE(link.callDropped());
    EXPECT_TRUE(meterlink::Transact(link, 5, 0, 0, 0, 10, 70));
    EXPECT_EQ(meterlink::replySigned(link.replyFrame()), 812);
}

// A call that dropped, and what a new dial or a new Start makes of it.
class CallAfterADrop : public ScriptedLinkTest {
protected:
    void SetUp() override {
        ScriptedLinkTest::SetUp();
        line.responder = [](const ScriptedLine::Bytes& sent, int) -> ScriptedLine::Bytes {
            return sent.size() == 11 ? replyWithValue(812, 0, 5) : ScriptedLine::Bytes{};
        };
        gsm::watchNewCall(link);
        line.pending.assign(noCarrier.begin(), noCarrier.end());
        ASSERT_FALSE(meterlink::Transact(link, 5, 0, 0, 0, 10, 70));
        ASSERT_TRUE(link.callDropped());
        line.sent.clear();
    }
    const std::string noCarrier = "\r\nNO CARRIER\r\n";
};

TEST_F(CallAfterADrop, ANewDialWatchesAFreshCallWhoseExchangesWorkAgain) {
    gsm::SendEscape(link);
    gsm::SendHangUp(link);
    EXPECT_EQ(line.sent.size(), 2u) << "the call's end still goes out";
    // Words of the old call still in the port must not end the new one.
    line.pending.assign(noCarrier.begin(), noCarrier.end());
    gsm::watchNewCall(link);
    EXPECT_TRUE(line.pending.empty());
    gsm::SendDial(link, "ATD+79001234567");
    EXPECT_TRUE(link.callWatched);
    EXPECT_FALSE(link.callDropped());
    EXPECT_TRUE(meterlink::Transact(link, 5, 0, 0, 0, 10, 70));
    EXPECT_EQ(meterlink::replySigned(link.replyFrame()), 812);
    EXPECT_EQ(line.sent.size(), 4u);
}

// What a Start makes of the call it finds: a call that may still stand on the same port is
// watched on (the new connection goes over it, and the far end's NO CARRIER still ends it), and
// so is a refused dial whose timer is still to start a connection; a call that is over, or one
// on another port, is forgotten and the line works as a direct one.
struct StartCase {
    const char* name;
    bool dropped;
    bool samePort;
    bool dialTimerPending;
    bool stillWatched;
};

class StartAfterACall : public ScriptedLinkTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartAfterACall, WatchesOnlyACallThatCanStillCarryTheConnection) {
    const StartCase& k = GetParam();
    const std::string noCarrier = "\r\nNO CARRIER\r\n";
    line.responder = [](const ScriptedLine::Bytes& sent, int) -> ScriptedLine::Bytes {
        return sent.size() == 11 ? replyWithValue(812, 0, 5) : ScriptedLine::Bytes{};
    };
    gsm::watchNewCall(link);
    if (k.dropped) {
        line.pending.assign(noCarrier.begin(), noCarrier.end());
        ASSERT_FALSE(meterlink::Transact(link, 5, 0, 0, 0, 10, 70));
        ASSERT_TRUE(link.callDropped());
    }
    line.sent.clear();

    const auto port = static_cast<std::uint8_t>(link.settings.port + (k.samePort ? 0 : 1));
    gsm::carryCallIntoStart(link, port, k.dialTimerPending);
    link.settings.port = port;
    EXPECT_EQ(link.callWatched, k.stillWatched);
    // The modem's NO CARRIER (again, or for the first time) ahead of the next request.
    line.pending.assign(noCarrier.begin(), noCarrier.end());
    EXPECT_EQ(meterlink::Transact(link, 5, 0, 0, 0, 10, 70), !k.stillWatched);
    EXPECT_EQ(link.callDropped(), k.stillWatched);
    EXPECT_EQ(line.sent.size(), k.stillWatched ? 0u : 1u)
        << "a frame went to a modem in command mode, or none to a direct line";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartAfterACall,
    testing::Values(StartCase{"StandingCallSamePort", false, true, false, true},
                    StartCase{"StandingCallOtherPort", false, false, false, false},
                    StartCase{"DroppedCallSamePort", true, true, false, false},
                    StartCase{"RefusedDialItsTimerStillDue", true, true, true, true},
                    StartCase{"RefusedDialTimerDueOtherPort", true, false, true, false}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(CallAfterADrop, ADialDuringAnExchangeLeavesItsReplyInThePort) {
    line.pending.assign({0x23, 0x01});
    link.exchangeInProgress = true;
    gsm::watchNewCall(link);
    EXPECT_EQ(line.pending.size(), 2u);
    EXPECT_FALSE(link.callDropped());
}

} // namespace
