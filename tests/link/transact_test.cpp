/*
 * Runs meterlink::Transact against a scripted line in place of a meter and checks the frames sent,
 * the reads made and the counters left behind. Each try drains the line, discards what is left,
 * sends the frame, lets handleMessages run and then reads the reply; a reply that is missing or
 * fails its checksum brings the same frame again, up to limit + 1 tries. Counters, LinkFailed and
 * the stop token live in the link and outlast a request, so tests reset them or compare before and
 * after. The later tests cover a dropped modem call, the reply dump, date codes and the frame
 * layout.
 */
#include "meter/link/date_code.h"
#include "meter/link/reply_dump.h"
#include "meter/link/transact.h"
#include "platform/numfmt.h"
#include "scripted_line.h"

#include <bit>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace {

using Bytes = ScriptedLine::Bytes;

// Adds nothing to the base; it names the suite and is what DroppedCall builds on.
class TransactFixture : public ScriptedLinkTest {};

// The limit counts repeats, not tries. With a limit of 10, eleven frames go out and errors rises
// by 11, while requests rises by 12: one for each try and one more on giving up. The timeout
// counter moves once per request given up.
TEST_F(TransactFixture, SilentMeterGivesUpAfterItsLimit) {
    for (const int limit : {10, 15}) {
        // A request adds to these and does not start them at zero, so each pass has to clear them
        // itself.
        link.stats = {};
        link.LinkFailed = 0;
        line.sent.clear();
        EXPECT_FALSE(meterlink::Transact(link, 1, 0, 0, 0, limit, 30));
        EXPECT_EQ(line.sent.size(), static_cast<std::size_t>(limit + 1));
        EXPECT_EQ(link.stats.errors, limit + 1);
        EXPECT_EQ(link.stats.requests, limit + 2);
        EXPECT_EQ(link.stats.timeouts, 1);
        EXPECT_EQ(link.LinkFailed, 1);
        // The buffer is filled with 0x01 before a read, so a silent meter leaves twelve such
        // bytes. Read as a value they are 0x01010101, which is 16843009.
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(link.reply[i], 0x01) << i;
        EXPECT_EQ(meterlink::replySigned(link.replyFrame()), 16843009);
        EXPECT_FLOAT_EQ(meterlink::replyFloat(link.replyFrame()), 2.3694278e-38f);
        // The sum over the fill: bytes 0 to 8 give 9 and byte 10 one more, 10 in all. Byte 9 holds
        // 1, so the fill cannot pass for a good reply.
        EXPECT_EQ(link.lastReplySum, 10);
        EXPECT_EQ(link.ReplyBad, 1);
    }
}

TEST_F(TransactFixture, EverySendRepeatsTheSameFrame) {
    EXPECT_FALSE(meterlink::Transact(link, 5, 10, 0, 0, 10, 70));
    // Checksum in hex: 23 + 01 + 05 + 0A + 0D = 40.
    const Bytes expected{0x23, 0x01, 0x05, 0x0A, 0, 0, 0, 0, 0, 0x40, 0x0D};
    for (const Bytes& frame : line.sent)
        EXPECT_EQ(frame, expected);
}

TEST_F(TransactFixture, EachTryDrainsThenReadsTheReply) {
    // Differs from the fixture's port 3, so a port number fixed in the code would show.
    link.settings.port = 7;
    std::vector<std::string> order;
    line.responder = [&](const Bytes&, int) {
        order.push_back("send");
        return Bytes{};
    };
    link.handleMessages = [&] {
        order.push_back("messages");
    };
    // A limit of 1 makes two tries, and each try reads twice: even entries are drains, odd ones
    // reply reads. The last argument is the drain's wait in milliseconds; the reply read waits
    // 3000.
    meterlink::Transact(link, 4, 0, 0, 0, 1, 30);
    ASSERT_EQ(line.receives.size(), 4u);
    for (std::size_t i = 0; i < 4; i += 2) {
        EXPECT_EQ(line.receives[i].timeoutMs, 30u);
        EXPECT_EQ(line.receives[i].length, 40);
        EXPECT_EQ(line.receives[i + 1].timeoutMs, 3000u);
        EXPECT_EQ(line.receives[i + 1].length, 11);
        EXPECT_EQ(line.receives[i + 1].word, 200);
        EXPECT_EQ(line.receives[i].port, 7);
    }
    // handleMessages runs once per try and after the send, which several tests below rely on to
    // act in the middle of a try.
    EXPECT_EQ(order, (std::vector<std::string>{"send", "messages", "send", "messages"}));
}

// A success adds its failed tries to errors and all its tries to requests, but leaves the timeout
// counter alone. LinkFailed is not cleared by it: once 1, it stays 1 until the caller resets it.
TEST_F(TransactFixture, SuccessOnTheThirdTryKeepsAnEarlierFailure) {
    line.responder = [](const Bytes&, int number) {
        return number < 3 ? Bytes{} : replyWithValue(42);
    };
    for (const int failedBefore : {0, 1}) {
        // In order: requests, timeouts, errors.
        link.stats = {5, 1, 7};
        link.LinkFailed = failedBefore;
        line.sent.clear();
        EXPECT_TRUE(meterlink::Transact(link, 8, 3, 0, 0, 10, 30));
        EXPECT_EQ(link.stats.errors, 7 + 2);
        EXPECT_EQ(link.stats.requests, 5 + 3);
        EXPECT_EQ(link.stats.timeouts, 1);
        EXPECT_EQ(link.LinkFailed, failedBefore);
        EXPECT_EQ(meterlink::replySigned(link.replyFrame()), 42);
    }
}

TEST_F(TransactFixture, OnlyTheChecksumDecides) {
    const std::vector<Bytes> accepted = {
        {0x00, 0x99, 0x77, 0x05, 0x06, 1, 2, 3, 4, 0, 0x00}, // any start/address/command
        {0x23, 0x01, 0x05, 0x00, 0x00, 0, 0, 0, 0, 0, 0x41}, // byte 10 not CR
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                   // all zero: sum 0
    };
    // Taken by copy, as byte 9 is filled in below.
    for (Bytes reply : accepted) {
        // The sum starts from byte 10, adds bytes 0 to 8 and keeps the low eight bits. The first
        // frame adds up to 0x125, so its byte 9 becomes 0x25.
        unsigned sum = reply[10];
        for (int i = 0; i < 9; ++i)
            sum += reply[i];
        reply[9] = static_cast<std::uint8_t>(sum);
        line.responder = [reply](const Bytes&, int) {
            return reply;
        };
        line.sent.clear();
        EXPECT_TRUE(meterlink::Transact(link, 5, 0, 0, 0, 10, 70));
        EXPECT_EQ(line.sent.size(), 1u);
        EXPECT_EQ(link.ReplyBad, 0);
    }
    Bytes wrong = replyWithValue(1);
    // One changed bit in the checksum is enough for a refusal.
    wrong[9] ^= 0x01;
    line.responder = [wrong](const Bytes&, int) {
        return wrong;
    };
    EXPECT_FALSE(meterlink::Transact(link, 5, 0, 0, 0, 2, 70));
    // Three tries at a limit of 2. The counters were not reset in this test, so this also shows
    // that the accepted replies added no error.
    EXPECT_EQ(link.stats.errors, 3);
}

// A short read must not be padded or shifted. Byte 6 of the reply is 0x33, the second lowest byte
// of the value, and so differs from the 0x01 fill.
TEST_F(TransactFixture, ShortReplyLeavesOlderBytesInPlace) {
    const Bytes good = replyWithValue(0x11223344);
    line.responder = [good](const Bytes&, int) {
        return Bytes(good.begin(), good.begin() + 7);
    };
    EXPECT_FALSE(meterlink::Transact(link, 12, 0, 0, 0, 10, 30));
    // Bytes 0..6 from the meter, 7..11 still the fill.
    EXPECT_EQ(link.reply[6], good[6]);
    EXPECT_EQ(link.reply[7], 0x01);
    EXPECT_EQ(link.reply[11], 0x01);
}

// The first read takes 11 of the 15 bytes and leaves 4 in the port. The second request's drain
// removes them; otherwise its reply would begin with DE AD BE EF and fail. The value 2 shows that
// the reply read is the second one.
TEST_F(TransactFixture, ExtraBytesAreSwallowedByTheNextDrain) {
    line.responder = [](const Bytes&, int number) {
        Bytes reply = replyWithValue(static_cast<std::uint32_t>(number));
        if (number == 1)
            for (const int extra : {0xDE, 0xAD, 0xBE, 0xEF})
                reply.push_back(static_cast<std::uint8_t>(extra));
        return reply;
    };
    EXPECT_TRUE(meterlink::Transact(link, 8, 0, 0, 0, 10, 30));
    EXPECT_EQ(line.pending.size(), 4u);
    EXPECT_TRUE(meterlink::Transact(link, 8, 1, 0, 0, 10, 30));
    EXPECT_EQ(link.stats.errors, 0);
    EXPECT_EQ(meterlink::replySigned(link.replyFrame()), 2);
    EXPECT_EQ(line.sent.size(), 2u);
}

// What arrived before a request (a burst of line noise, the rest of a late reply) cannot be
// its answer: the first try after a burst succeeds, with the same frames on the line.
TEST_F(TransactFixture, BytesWaitingBeforeARequestAreDiscardedAfterTheDrain) {
    // The meter answers with the number of discards made before the frame reached it.
    line.responder = [&](const Bytes&, int) {
        // Makes the order visible in the reply: had the discard come after the send, the value
        // would be one too low.
        return replyWithValue(static_cast<std::uint32_t>(line.discards));
    };
    // The drain takes 40 bytes at most, so 45 leaves 5 for the discard. The megabyte shows that
    // the work does not grow with the burst: still one drain and one discard.
    for (const std::size_t burst : {std::size_t{45}, std::size_t{1} << 20}) {
        SCOPED_TRACE(burst);
        line.pending.assign(burst, 0x23);
        line.sent.clear();
        line.receives.clear();
        link.stats = {};
        const int discardsBefore = line.discards;
        EXPECT_TRUE(meterlink::Transact(link, 8, 3, 0, 0, 10, 30));
        EXPECT_EQ(link.stats.errors, 0);
        EXPECT_EQ(line.sent.size(), 1u);
        ASSERT_EQ(line.receives.size(), 2u);
        EXPECT_EQ(line.receives[0].length, meterlink::drainLength); // the drain is unchanged
        EXPECT_EQ(line.receives[0].timeoutMs, 30u);
        EXPECT_EQ(line.discards, discardsBefore + 1);
        EXPECT_EQ(meterlink::replySigned(link.replyFrame()), line.discards);
    }
}

// The modem escape is written into the same request buffer. Overwriting it after every send shows
// that a repeat does not depend on what the buffer holds by then.
TEST_F(TransactFixture, ModemBytesWrittenDuringAnExchangeDoNotChangeTheRepeatedFrame) {
    link.handleMessages = [&] {
        std::fill(link.request.begin(), link.request.end(), '+');
    };
    meterlink::Transact(link, 1, 0, 0, 0, 2, 30);
    const Bytes clockRead{0x23, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0x32, 0x0D};
    ASSERT_EQ(line.sent.size(), 3u);
    for (const Bytes& frame : line.sent)
        EXPECT_EQ(frame, clockRead);
}

// The stop is noticed after the try under way, not during it. The token stays set, so the second
// call throws before sending anything and the count stays at 1.
TEST_F(TransactFixture, ClosingTheWindowEndsTheRequestAfterTheCurrentTry) {
    link.handleMessages = [&] {
        link.stop.request();
    };
    EXPECT_THROW(meterlink::Transact(link, 1, 0, 0, 0, 15, 30), meterlink::ExchangeAborted);
    EXPECT_EQ(line.sent.size(), 1u);
    EXPECT_THROW(meterlink::Transact(link, 1, 0, 0, 0, 15, 30), meterlink::ExchangeAborted);
    EXPECT_EQ(line.sent.size(), 1u);
}

// The reader requests the stop from its signal watch while the line's exchange runs in a thread
// of its own: a request made by another thread in the middle of a try ends the request after
// that try, no later frame goes out until the token is cleared, and clearing it lets the next
// exchange run.
TEST_F(TransactFixture, AStopRequestedFromAnotherThreadEndsTheRequestUntilCleared) {
    link.abortReason = meterlink::AbortReason::Stopped;
    // Two promises put the threads in a fixed order without sleeping: the first frame lets the
    // stopper go, and the try does not move on until the stop has been requested.
    std::promise<void> frameSent;
    std::promise<void> stopRequested;
    std::thread stopper([&, sent = frameSent.get_future()] {
        sent.wait();
        link.stop.request();
        stopRequested.set_value();
    });
    bool answering = false;
    line.responder = [&](const Bytes&, int number) {
        // Only for the first frame, since setting a promise twice throws; more frames go out later
        // in this test.
        if (number == 1)
            frameSent.set_value();
        return answering ? replyWithValue(7) : Bytes{};
    };
    // Right after the send, before the reply is read: the try is under way when the stop comes.
    link.handleMessages = [done = stopRequested.get_future().share()] {
        // The future is shared because a std::function needs a callable that can be copied, which
        // a plain future would prevent.
        done.wait();
    };

    // Caught by hand and not with EXPECT_THROW, to keep the reason the exception carries.
    std::optional<meterlink::AbortReason> reason;
    try {
        meterlink::Transact(link, 1, 0, 0, 0, 15, 30);
    } catch (const meterlink::ExchangeAborted& aborted) {
        reason = aborted.reason;
    }
    // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program.
    stopper.join();
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, meterlink::AbortReason::Stopped);
    EXPECT_EQ(line.sent.size(), 1u);     // a silent meter would have had 16 tries
    EXPECT_EQ(line.receives.size(), 2u); // the try that was under way still read its reply
    EXPECT_TRUE(link.stop.requested());
    EXPECT_THROW(meterlink::Transact(link, 1, 0, 0, 0, 15, 30), meterlink::ExchangeAborted);
    EXPECT_EQ(line.sent.size(), 1u);

    // Clearing the token is the only thing that lets frames out again; the link needs no other
    // repair.
    link.stop.clear();
    link.handleMessages = nullptr;
    answering = true;
    EXPECT_FALSE(link.stop.requested());
    EXPECT_TRUE(meterlink::Transact(link, 1, 0, 0, 0, 15, 30));
    EXPECT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(meterlink::replySigned(link.replyFrame()), 7);
}

// A meter that stops answering: the request that makes `giveUpAfter` failures in a row ends the
// operation after its last try; an answer in between starts the count again.
TEST_F(TransactFixture, GivesUpAfterTheSetNumberOfRequestsFailedInARow) {
    bool answering = true;
    line.responder = [&](const Bytes&, int) {
        return answering ? replyWithValue(5) : Bytes{};
    };
    // Counts whole requests, not tries: each request below may use up its three tries and still be
    // one failure.
    link.giveUpAfter = 3;
    const auto request = [&] {
        return meterlink::Transact(link, 1, 0, 0, 0, 2, 30);
    };

    answering = false;
    EXPECT_FALSE(request());
    EXPECT_FALSE(request());
    // Two failures, then an answer: the count returns to 0, so the next two failures do not end
    // the operation and only the one after them does.
    answering = true;
    EXPECT_TRUE(request());
    EXPECT_EQ(link.failedInARow, 0);
    answering = false;
    EXPECT_FALSE(request());
    EXPECT_FALSE(request());
    const std::size_t sentBefore = line.sent.size();
    // The request that reaches the count throws where the earlier ones returned false, so a caller
    // has to be ready for both.
    EXPECT_THROW(request(), meterlink::ExchangeAborted);
    EXPECT_EQ(line.sent.size(), sentBefore + 3); // the third failure still had all its tries
    EXPECT_TRUE(link.gaveUp());
    // Giving up sets the same token as a stop request, which is why the next request throws
    // without sending.
    EXPECT_TRUE(link.stop.requested());
    EXPECT_THROW(request(), meterlink::ExchangeAborted); // nothing more goes out
    EXPECT_EQ(line.sent.size(), sentBefore + 3);

    // Never, unless asked: the window reads a silent meter to the end of its report.
    meterlink::Link window;
    window.settings = link.settings;
    window.line = &line;
    // A link whose giveUpAfter was left as built. Ten requests of one try each fail in a row, well
    // past three, and each returns false.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(meterlink::Transact(window, 1, 0, 0, 0, 0, 30));
    EXPECT_FALSE(window.stop.requested());
}

// With no line there is nothing to send or read, but the tries are still counted: 15 + 1 errors.
TEST_F(TransactFixture, NoLineBehavesAsASilentMeter) {
    link.line = nullptr;
    EXPECT_FALSE(meterlink::Transact(link, 1, 0, 0, 0, 15, 30));
    EXPECT_EQ(link.stats.errors, 16);
    EXPECT_EQ(link.LinkFailed, 1);
}

// A limit of 0 is one try, which adds 2 to requests and 1 to timeouts. From INT32_MAX that gives
// INT32_MIN + 1 and INT32_MIN. Overflow of a signed integer is undefined in C++, so the wrap has
// to be made on purpose.
TEST_F(TransactFixture, CountersWrapInsteadOfOverflowing) {
    link.stats = {INT32_MAX, INT32_MAX, INT32_MAX};
    meterlink::Transact(link, 1, 0, 0, 0, 0, 30);
    EXPECT_EQ(link.stats.requests, INT32_MIN + 1);
    EXPECT_EQ(link.stats.timeouts, INT32_MIN);
}

// A call dialled from the window: the modem's NO CARRIER ends it, and a modem back in command
// mode would echo every later frame (and the echo passes the checksum).
class DroppedCall : public TransactFixture {
protected:
    void SetUp() override {
        TransactFixture::SetUp();
        // The words of the modem only count on a watched call; the fixture's link starts without
        // the watch.
        link.callWatched = true;
    }
    static Bytes text(const std::string& bytes) { return Bytes(bytes.begin(), bytes.end()); }
    static Bytes joined(Bytes first, const Bytes& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }
    // Whatever the modem wrote must not be left where a caller would read it as a value.
    void expectFillInTheReplyBuffer() {
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(link.reply[i], 0x01) << i;
        EXPECT_EQ(meterlink::replySigned(link.replyFrame()), 16843009);
    }
    // A request that gave up as a silent meter's does, after `tries` tries.
    void expectSilentMeterCounters(const meterlink::LinkStats& before, int tries) {
        // Compares differences, since the counters run on through the requests of one test. The
        // tries count as made even when no frame went out.
        EXPECT_EQ(link.stats.errors - before.errors, tries);
        EXPECT_EQ(link.stats.requests - before.requests, tries + 1);
        EXPECT_EQ(link.stats.timeouts - before.timeouts, 1);
        EXPECT_EQ(link.LinkFailed, 1);
    }
    // Fourteen bytes, three more than one reply read takes, so the words can be split between two
    // reads.
    const Bytes noCarrier = text("\r\nNO CARRIER\r\n");
    // The modem in command mode with echo on.
    const std::function<Bytes(const Bytes&, int)> echo = [](const Bytes& sent, int) {
        return sent;
    };
};

// The reply read stops at 11 bytes, so the first request succeeds although the call is already
// lost. The drop comes to light in the next request's drain, in time to hold that frame back from
// a modem that would echo it.
TEST_F(DroppedCall, NoCarrierAfterAReplyLetsNoFurtherFrameOut) {
    line.responder = [&](const Bytes& sent, int number) {
        return number == 1 ? joined(replyWithValue(42), noCarrier) : echo(sent, number);
    };
    ASSERT_TRUE(meterlink::Transact(link, 8, 0, 0, 0, 10, 30));
    EXPECT_EQ(meterlink::replySigned(link.replyFrame()), 42);
    EXPECT_FALSE(link.callDropped()) << "the words are still in the port";

    meterlink::LinkStats before = link.stats;
    // Gives up like a request to a silent meter: it returns false and does not throw, with the
    // eleven tries of a limit of 10 in the counters.
    EXPECT_FALSE(meterlink::Transact(link, 12, 4, 0, 2405171300u, 10, 30));
    EXPECT_TRUE(link.callDropped());
    EXPECT_EQ(line.sent.size(), 1u) << "the drain saw the drop before the send";
    expectSilentMeterCounters(before, 11);
    expectFillInTheReplyBuffer();

    // Later requests touch the line no more and give up at once.
    const std::size_t receivesSoFar = line.receives.size();
    // Taken again, as the request above moved the counters.
    before = link.stats;
    EXPECT_FALSE(meterlink::Transact(link, 12, 4, 4, 2405172359u, 12, 30));
    EXPECT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.receives.size(), receivesSoFar);
    expectSilentMeterCounters(before, 13);
    expectFillInTheReplyBuffer();
}

// The read takes CR LF and NO CARRIE, and the next drain finds R CR LF. Neither part is the phrase
// by itself, so the search has to carry over from one read to the next.
TEST_F(DroppedCall, NoCarrierSplitBetweenTheReplyReadAndTheNextDrain) {
    // The far end hangs up instead of answering: the reply read takes 11 bytes of the words.
    line.responder = [&](const Bytes& sent, int number) {
        return number == 1 ? noCarrier : echo(sent, number);
    };
    const meterlink::LinkStats before = link.stats;
    EXPECT_FALSE(meterlink::Transact(link, 11, 0, 0, 2405171300u, 10, 30));
    EXPECT_EQ(line.sent.size(), 1u);
    expectSilentMeterCounters(before, 11);
    expectFillInTheReplyBuffer();
}

TEST_F(DroppedCall, NoCarrierInTheReplyReadIsNoReply) {
    // The reply read takes the words whole: the buffer shows the fill, not the modem's text.
    line.responder = [&](const Bytes&, int number) {
        // Ten letters and spaces with a CR are exactly the 11 bytes of a reply.
        return number == 1 ? text("NO CARRIER\r") : Bytes{};
    };
    EXPECT_FALSE(meterlink::Transact(link, 4, 0, 0, 0, 10, 30));
    EXPECT_EQ(line.sent.size(), 1u);
    expectFillInTheReplyBuffer();
}

// Of the 59 bytes the drain takes 40, all noise. The last 5 noise bytes and the words are among
// those to be discarded, so these have to be searched as well before they are dropped.
TEST_F(DroppedCall, NoCarrierAmongTheStaleBytesBeyondTheDrainCounts) {
    Bytes stale(45, 0x55);
    stale.insert(stale.end(), noCarrier.begin(), noCarrier.end());
    line.pending.assign(stale.begin(), stale.end());
    line.responder = echo;
    EXPECT_FALSE(meterlink::Transact(link, 1, 0, 0, 0, 15, 30));
    EXPECT_TRUE(line.sent.empty());
    EXPECT_TRUE(line.pending.empty());
}

TEST_F(DroppedCall, TheNumericResultDoesNotEndTheCall) {
    // A reply whose checksum byte is the digit 3 ends "3" CR; so does the modem's short form.
    Bytes reply = replyWithValue(0);
    // The reply for value 0 has checksum 0x31. Adding 0x33 - 0x31 = 2 to byte 8 raises the sum to
    // 0x33, the digit 3, so the frame stays valid and ends in "3" CR.
    reply[8] = static_cast<std::uint8_t>(reply[8] + '3' - reply[9]);
    reply[9] = '3';
    line.responder = [&](const Bytes&, int) {
        return joined(reply, text("3\r"));
    };
    // From the second request on, the drain also meets the "3" CR left by the one before. Taking
    // it for a hang-up would hold the next frame back.
    for (int request = 1; request <= 3; ++request)
        EXPECT_TRUE(meterlink::Transact(link, 8, 0, 0, 0, 10, 30)) << request;
    EXPECT_EQ(line.sent.size(), 3u);
    EXPECT_FALSE(link.callDropped());
}

TEST_F(DroppedCall, WatchingChangesNothingOnTheLineOfACallThatStaysUp) {
    struct Run {
        std::vector<Bytes> sent;
        std::vector<std::uint32_t> readTimeouts; // the reads that can wait
        meterlink::LinkStats stats;
        std::vector<std::int32_t> values;
    };
    // A bad checksum, a reply with bytes after it, a reply that never comes, a good reply.
    const auto run = [&](bool watched) {
        // A new line and link for each run, so the frame numbers and counters start equal in both.
        ScriptedLine fresh;
        meterlink::Link call;
        call.settings = {3, 1, 11, 200};
        call.line = &fresh;
        call.callWatched = watched;
        fresh.responder = [](const Bytes&, int number) {
            Bytes reply = replyWithValue(static_cast<std::uint32_t>(number));
            // Frames 1 to 8 go round this cycle twice. Each of the four requests fails once, by
            // checksum or by silence, and succeeds on its second try, so the values are 2, 4, 6
            // and 8 and errors is 4.
            switch (number % 4) {
            case 1:
                ++reply[9];
                return reply;
            case 2:
                return joined(reply, text("\r\nOK\r\n"));
            case 3:
                return Bytes{};
            default:
                return reply;
            }
        };
        Run result;
        for (int request = 0; request < 4; ++request) {
            meterlink::Transact(call, 8, static_cast<std::uint8_t>(request), 0, 0, 10, 30);
            result.values.push_back(meterlink::replySigned(call.replyFrame()));
        }
        result.sent = fresh.sent;
        // Reads with a zero timeout are left out: they return at once, so a watched call may make
        // extra ones without slowing the line.
        for (const auto& receive : fresh.receives)
            if (receive.timeoutMs > 0)
                result.readTimeouts.push_back(receive.timeoutMs);
        result.stats = call.stats;
        return result;
    };
    const Run plain = run(false);
    const Run watched = run(true);
    EXPECT_EQ(watched.sent, plain.sent);
    EXPECT_EQ(watched.readTimeouts, plain.readTimeouts);
    EXPECT_EQ(watched.values, plain.values);
    EXPECT_EQ(watched.stats.requests, plain.stats.requests);
    EXPECT_EQ(watched.stats.errors, plain.stats.errors);
    EXPECT_EQ(watched.stats.timeouts, plain.stats.timeouts);
    EXPECT_EQ(plain.stats.errors, 4) << "the case must meet every kind of try";
}

// The same bytes as on a dropped call, but unwatched: each NO CARRIER stays in the port after the
// 11 reply bytes, the next drain removes it and the second frame goes out.
TEST_F(DroppedCall, ADirectLineTakesTheWordsForNoise) {
    link.callWatched = false;
    line.responder = [&](const Bytes&, int number) {
        return joined(replyWithValue(static_cast<std::uint32_t>(number)), noCarrier);
    };
    EXPECT_TRUE(meterlink::Transact(link, 8, 0, 0, 0, 10, 30));
    EXPECT_TRUE(meterlink::Transact(link, 8, 1, 0, 0, 10, 30));
    EXPECT_EQ(meterlink::replySigned(link.replyFrame()), 2);
    EXPECT_EQ(line.sent.size(), 2u);
}

// A link that has read nothing has zeros in its buffer, not the 0x01 fill, which comes only with a
// request. The decimal separator is asked for, as it depends on the system's settings.
TEST(ReplyDump, AfterStartUpShowsZerosAndTheSettings) {
    meterlink::Link link;
    link.settings.replyLength = 11;
    link.settings.receiveWord = 200;
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected << QStringLiteral("0");
    expected << "l=11"
             << "r=200" << QStringLiteral("f=0") + platform::decimalSeparator() + "0000"
             << "ret=0"
             << "kc__=0";
    EXPECT_EQ(meterlink::replyDumpLines(link), expected);
}

// Seventeen lines: twelve buffer bytes in decimal, then l, r, f, ret and kc__. ret is the number
// of bytes the last read returned.
TEST(ReplyDump, ShowsTheLastReplyAndItsSum) {
    meterlink::Link link;
    ScriptedLine line;
    link.settings = {1, 1, 11, 200};
    link.line = &line;
    line.responder = [](const Bytes&, int) {
        return replyWithValue(std::bit_cast<std::uint32_t>(12.5f));
    };
    meterlink::Transact(link, 4, 0, 0, 0, 10, 30);
    const QStringList lines = meterlink::replyDumpLines(link);
    ASSERT_EQ(lines.size(), 17);
    // 0x23, the first byte of the frame.
    EXPECT_EQ(lines[0], "35");
    EXPECT_EQ(lines[11], "1"); // the fill beyond the 11 reply bytes
    EXPECT_EQ(lines[14], QStringLiteral("f=12") + platform::decimalSeparator() + "5000");
    EXPECT_EQ(lines[15], "ret=11");
    // The sum worked out for a good reply equals its byte 9; for 12.5, stored as 00 00 48 41, that
    // is 0xBA, or 186.
    EXPECT_EQ(lines[16], QStringLiteral("kc__=") + QString::number(link.reply[9]));
}

// Each part takes two decimal digits, so 24, 5, 17, 13, 0 becomes 2405171300. The code is a 32-bit
// number, which leaves room for years up to 42.
TEST(DateCodes, PackAndUnpackAsDecimalDigits) {
    EXPECT_EQ(meterlink::DateCode(24, 5, 17, 13, 0), 2405171300u);
    EXPECT_EQ(meterlink::DateCode(42, 12, 31, 23, 59), 4212312359u);
    const auto parts = meterlink::decodeDateCode(16843009u);
    // The value a silent meter leaves in the buffer, split as 00 16 84 30 09. Decoding only cuts
    // digits and does not check ranges, so month 16 and day 84 come out as they are.
    EXPECT_EQ(parts.yy, 0u);
    EXPECT_EQ(parts.month, 16u);
    EXPECT_EQ(parts.day, 84u);
    EXPECT_EQ(parts.hour, 30u);
    EXPECT_EQ(parts.minute, 9u);
    const auto max = meterlink::decodeDateCode(UINT32_MAX);
    EXPECT_EQ(max.yy, 42u);
    EXPECT_EQ(max.month, 94u);
}

// The code 2405171300 is 0x8F5C0064 and goes out low byte first, as 64 00 5C 8F. The sum is 0x18B,
// of which the checksum byte keeps 8B.
TEST(Frames, ArchiveRequestExample) {
    std::array<std::uint8_t, 11> frame{};
    meterlink::buildRequestFrame(frame, {1, 11, 0, 0, meterlink::DateCode(24, 5, 17, 13, 0)});
    EXPECT_EQ(Bytes(frame.begin(), frame.end()),
              (Bytes{0x23, 0x01, 0x0B, 0x00, 0x00, 0x64, 0x00, 0x5C, 0x8F, 0x8B, 0x0D}));
}

} // namespace
