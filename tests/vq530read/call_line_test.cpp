#include "link/scripted_line.h"
#include "vq530read/call_line.h"

#include <string>

namespace {

ScriptedLine::Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

class CallLineTest : public testing::Test {
protected:
    std::uint16_t read(std::uint16_t length) {
        std::array<std::uint8_t, 64> buffer{};
        std::uint16_t word = 0;
        return callLine.receive(3, buffer.data(), 30, length, &word);
    }
    void arrive(const std::string& text) {
        const auto bytes = bytesOf(text);
        scripted.pending.insert(scripted.pending.end(), bytes.begin(), bytes.end());
    }
    std::int32_t sendFrame() {
        const std::array<std::uint8_t, 11> frame{0x23, 1, 5};
        return callLine.send(3, frame.data(), 11);
    }

    ScriptedLine scripted;
    bool portOpen = true;
    bool stop = false;
    vq530read::CallLine callLine{scripted, [this](std::uint8_t) { return portOpen; },
                                 [this] {
                                     return stop;
                                 }};
    meterlink::Link link;
};

TEST_F(CallLineTest, NoCarrierSplitOverTwoReadsEndsTheCallAndSendsNothingMore) {
    callLine.watchCall(&link);
    arrive("\r\nNO CAR");
    read(40);
    EXPECT_FALSE(callLine.callDropped());
    arrive("RIER\r\n");
    read(40);
    EXPECT_TRUE(callLine.callDropped());
    EXPECT_TRUE(link.abortRequested);
    // No meter frame reaches a modem in command mode, and no wait is spent on the line.
    EXPECT_EQ(sendFrame(), -1);
    EXPECT_TRUE(scripted.sent.empty());
    const auto receivesBefore = scripted.receives.size();
    EXPECT_EQ(read(11), 0);
    EXPECT_EQ(scripted.receives.size(), receivesBefore);
}

TEST_F(CallLineTest, NoCarrierAtTheStartOfALongReadIsSeen) {
    callLine.watchCall(&link);
    arrive("\r\nNO CARRIER\r\n" + std::string(30, '\x55'));
    read(44);
    EXPECT_TRUE(callLine.callDropped());
}

TEST_F(CallLineTest, NoCarrierAmongDiscardedBytesIsSeen) {
    callLine.watchCall(&link);
    arrive(std::string(100, '\x55') + "\r\nNO CARRIER\r\n" + std::string(100, '\x55'));
    callLine.discardInput(3);
    EXPECT_TRUE(callLine.callDropped());
    EXPECT_EQ(scripted.discards, 1);
    EXPECT_TRUE(scripted.pending.empty());
}

TEST_F(CallLineTest, ALostLineOrAStopEndsTheRequestAfterItsTry) {
    callLine.watchCall(&link);
    portOpen = false;
    read(11);
    EXPECT_TRUE(callLine.lineLost());
    EXPECT_TRUE(link.abortRequested);

    callLine.watchCall(&link);
    link.abortRequested = false;
    portOpen = true;
    stop = true;
    read(11);
    EXPECT_TRUE(link.abortRequested);
    EXPECT_FALSE(callLine.lineLost());
}

TEST_F(CallLineTest, OutsideACallEverythingPassesAndTheLastSendIsTimed) {
    arrive("\r\nNO CARRIER\r\n");
    read(40);
    EXPECT_FALSE(callLine.callDropped());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(sendFrame(), 11);
    EXPECT_EQ(scripted.sent.size(), 1u);
    EXPECT_GE(callLine.lastSend(), before);
}

} // namespace
