/*
 * Checks the line wrapper that the reader puts between the meter link and the serial line during a
 * modem call. Requests go from Transact through the CallLine to a scripted line, and what comes
 * back is searched for the modem's NO CARRIER. A drop, a lost port or a stop request sets the
 * link's stop flag; after a drop the wrapper also keeps sends and reads from the line. The watch
 * begins with watchCall and a link, and ends with watchCall and a null pointer.
 */
#include "link/scripted_line.h"
#include "vq530read/call_line.h"

#include <string>

namespace {

ScriptedLine::Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

class CallLineTest : public testing::Test {
protected:
    CallLineTest() {
        link.settings = {3, 1, 11, 200};
        // The link talks to the wrapper, not to the scripted line, so that its requests pass
        // through the code under test.
        link.line = &callLine;
    }
    // The length may not exceed the 64 bytes of the buffer.
    std::uint16_t read(std::uint16_t length) {
        std::array<std::uint8_t, 64> buffer{};
        std::uint16_t word = 0;
        return callLine.receive(3, buffer.data(), 30, length, &word);
    }
    void arrive(const std::string& text) {
        const auto bytes = bytesOf(text);
        scripted.pending.insert(scripted.pending.end(), bytes.begin(), bytes.end());
    }
    bool transact() { return meterlink::Transact(link, 5, 0, 0, 0, 2, 30); }
    std::int32_t sendFrame() {
        // The bytes not listed are zero; 11 is the full size of the array.
        const std::array<std::uint8_t, 11> frame{0x23, 1, 5};
        return callLine.send(3, frame.data(), 11);
    }

    // The order of these members matters: the wrapper is built from the scripted line, which
    // therefore has to exist first. Its two callbacks read the flags through this at each call, so
    // a test can change them at any point.
    ScriptedLine scripted;
    bool portOpen = true;
    bool stop = false;
    vq530read::CallLine callLine{scripted, [this](std::uint8_t) { return portOpen; },
                                 [this] {
                                     return stop;
                                 }};
    meterlink::Link link;
};

// The link watches the call's carrier for the reader as it does for the window; on the
// reader's call a drop ends the running operation instead of failing its remaining requests.
TEST_F(CallLineTest, NoCarrierSplitOverTwoReadsEndsTheOperationAndSendsNothingMore) {
    callLine.watchCall(&link);
    // The phrase is split between bytes waiting before the request and the reply to it, so neither
    // read holds it whole. The wrapper has to carry the tail of one read over to the next, and one
    // frame has gone out by the time it is complete.
    arrive("\r\nNO CAR"); // taken by the first drain read
    scripted.responder = [](const ScriptedLine::Bytes&, int) {
        return bytesOf("RIER\r\n");
    };
    EXPECT_THROW(transact(), meterlink::ExchangeAborted);
    EXPECT_TRUE(callLine.callDropped());
    EXPECT_TRUE(link.stop.requested());
    EXPECT_EQ(scripted.sent.size(), 1u);
    // No meter frame reaches a modem in command mode, and no wait is spent on the line.
    EXPECT_EQ(sendFrame(), -1);
    EXPECT_EQ(scripted.sent.size(), 1u);
    // A read after the drop returns 0 without reaching the scripted line, which the unchanged
    // count of receives shows.
    const auto receivesBefore = scripted.receives.size();
    EXPECT_EQ(read(11), 0);
    EXPECT_EQ(scripted.receives.size(), receivesBefore);
}

TEST_F(CallLineTest, NoCarrierRightAfterConnectEndsBeforeTheFirstRequest) {
    // The text passed here stands for bytes that were read together with CONNECT. They never come
    // through receive, so the watch has to search them itself.
    callLine.watchCall(&link, "\r\nNO CARRIER\r\n");
    EXPECT_THROW(transact(), meterlink::ExchangeAborted);
    EXPECT_TRUE(callLine.callDropped());
    EXPECT_TRUE(scripted.sent.empty());
}

TEST_F(CallLineTest, NoCarrierAmongTheBytesADrainLeavesIsSeen) {
    callLine.watchCall(&link);
    // The phrase lies in the middle of 214 bytes, with 100 others on each side. The drain must
    // search what it throws away, and it still empties the line before the operation ends.
    arrive(std::string(100, '\x55') + "\r\nNO CARRIER\r\n" + std::string(100, '\x55'));
    EXPECT_THROW(transact(), meterlink::ExchangeAborted);
    EXPECT_TRUE(callLine.callDropped());
    EXPECT_TRUE(scripted.sent.empty());
    EXPECT_TRUE(scripted.pending.empty());
}

TEST_F(CallLineTest, ALostLineOrAStopEndsTheRequestAfterItsTry) {
    callLine.watchCall(&link);
    portOpen = false;
    read(11);
    EXPECT_TRUE(callLine.lineLost());
    EXPECT_TRUE(link.stop.requested());

    // Starts a second watch for the stop case. The link's flag is cleared by hand, so the later
    // check on it can only be met by the new read.
    callLine.watchCall(&link);
    link.stop.clear();
    portOpen = true;
    stop = true;
    read(11);
    EXPECT_TRUE(link.stop.requested());
    EXPECT_FALSE(callLine.lineLost());
}

// With the watch ended, NO CARRIER is ordinary stale input: it is drained, and the request gets
// its reply.
TEST_F(CallLineTest, OutsideACallEverythingPassesAndTheLastSendIsTimed) {
    callLine.watchCall(&link);
    callLine.watchCall(nullptr);
    EXPECT_FALSE(link.callWatched);
    arrive("\r\nNO CARRIER\r\n");
    scripted.responder = [](const ScriptedLine::Bytes&, int) {
        return replyWithValue(7);
    };
    EXPECT_TRUE(transact());
    EXPECT_FALSE(callLine.callDropped());
    EXPECT_FALSE(link.stop.requested());
    // Taken after the transaction, so the time compared below has to come from the second send.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(sendFrame(), 11);
    EXPECT_EQ(scripted.sent.size(), 2u);
    EXPECT_GE(callLine.lastSend(), before);
}

} // namespace
