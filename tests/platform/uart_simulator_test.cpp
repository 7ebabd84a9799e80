/*
 * Drives the serial library end to end against a simulated meter, reached through a COM link in a
 * temporary directory. The environment variable and the link must be in place before Open_Com
 * looks for the port. One exchange succeeds, then a muted meter makes the read run out its time.
 */
#include "core_app.h"
#include "platform/uart.h"
#include "tools/vq530sim/simulator.h"

#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// The library against the simulated meter: a whole request and reply, and the reply read's
// time-out when the meter stays silent.
TEST(UartWithSimulator, RequestAndReplyAndSilence) {
    ensureCoreApp();
    QTemporaryDir prefix;
    qputenv("VQ530_PREFIX", prefix.path().toUtf8());
    vq530sim::Simulator simulator;
    simulator.linkAsCom(prefix.path().toStdString(), 4);
    ASSERT_EQ(Open_Com(4, 9600, 8, 0, 0), 0);

    const auto request = vq530sim::makeRequest(1, 5, 10, 0, 0);
    // Byte 9 is the sum of the other ten, end byte included: 0x23 + 1 + 5 + 10 + 0x0D = 0x40.
    ASSERT_EQ(request, (vq530sim::Frame{0x23, 1, 5, 10, 0, 0, 0, 0, 0, 0x40, 0x0D}));
    std::uint16_t word = 200;
    std::array<std::uint8_t, 12> reply;
    // The twelfth byte is a guard: it must keep this fill after an 11-byte read.
    reply.fill(0x01);
    EXPECT_EQ(Send_Binary(4, request.data(), 11), 11);
    EXPECT_EQ(Receive_Binary(4, reply.data(), 3000, 11, &word), 11);
    vq530sim::Frame frame;
    std::copy_n(reply.begin(), 11, frame.begin());
    EXPECT_TRUE(vq530sim::checksumValid(frame));
    EXPECT_EQ(vq530sim::bitsToFloat(vq530sim::valueField(frame)), 50.0f); // G max of channel 1
    EXPECT_EQ(reply[11], 0x01);

    // The second request still reaches the meter and is counted, but gets no reply.
    simulator.goSilentAfter(1);
    const auto start = steady_clock::now();
    Send_Binary(4, request.data(), 11);
    EXPECT_EQ(Receive_Binary(4, reply.data(), 1000, 11, &word), 0);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
    EXPECT_GE(took, 999);
    EXPECT_LT(took, 1040);
    EXPECT_EQ(simulator.requestCount(), 2);

    Close_Com(4);
    qunsetenv("VQ530_PREFIX");
}

} // namespace
