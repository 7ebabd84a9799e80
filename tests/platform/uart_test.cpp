#include "common/pty_pair.h"
#include "core_app.h"
#include "platform/host_paths.h"
#include "platform/uart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono;
using Bytes = std::vector<unsigned char>;

constexpr std::uint8_t port = 5;

class UartOverPty : public testing::Test {
protected:
    void SetUp() override {
        ensureCoreApp();
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        QDir().mkpath(prefix.path() + "/dosdevices");
        ASSERT_TRUE(QFile::link(QString::fromStdString(pty.devicePath()),
                                prefix.path() + QStringLiteral("/dosdevices/com%1").arg(port)));
        ASSERT_EQ(Open_Com(port, 9600, 8, 0, 0), 0);
        ASSERT_TRUE(platform::uartPortOpen(port));
    }
    void TearDown() override {
        Close_Com(port);
        platform::setUartIdleHook({});
        qunsetenv("VQ530_PREFIX");
    }

    QTemporaryDir prefix;
    PtyPair pty;
    std::uint16_t word = 200;
};

TEST_F(UartOverPty, SendsBytesInOrder) {
    const std::array<std::uint8_t, 11> frame{0x23, 1, 5, 10, 0, 0, 0, 0, 0, 0x40, 0x0D};
    EXPECT_EQ(Send_Binary(port, frame.data(), 11), 11);
    EXPECT_EQ(pty.read(11, 1000ms), Bytes(frame.begin(), frame.end()));
}

TEST_F(UartOverPty, ReturnsAsSoonAsLengthBytesArrivedAndLeavesTheRestInThePort) {
    pty.write({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    std::array<std::uint8_t, 16> buffer;
    buffer.fill(0xEE);
    const auto start = steady_clock::now();
    EXPECT_EQ(Receive_Binary(port, buffer.data(), 3000, 11, &word), 11);
    EXPECT_LT(steady_clock::now() - start, 500ms);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[10], 11);
    EXPECT_EQ(buffer[11], 0xEE);
    EXPECT_EQ(word, 200);
    // The two bytes beyond the asked length wait for the next read.
    EXPECT_EQ(Receive_Binary(port, buffer.data(), 30, 40, &word), 2);
    EXPECT_EQ(buffer[0], 12);
    EXPECT_EQ(buffer[1], 13);
    EXPECT_EQ(buffer[2], 3); // untouched from the first read
}

TEST_F(UartOverPty, ShortReplyStopsAtTheTimeoutAndKeepsMissingPlaces) {
    pty.write({0xAA, 0xBB, 0xCC, 0xDD});
    std::array<std::uint8_t, 11> buffer;
    buffer.fill(0x01);
    const auto start = steady_clock::now();
    EXPECT_EQ(Receive_Binary(port, buffer.data(), 300, 11, &word), 4);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_GE(took.count(), 299);
    EXPECT_LT(took.count(), 330);
    EXPECT_EQ(buffer[3], 0xDD);
    for (std::size_t i = 4; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0x01) << i;
}

TEST_F(UartOverPty, SilentLineHonoursShortAndLongTimeouts) {
    std::array<std::uint8_t, 40> buffer{};
    for (const std::uint32_t timeout : {30u, 70u, 3000u}) {
        const auto start = steady_clock::now();
        EXPECT_EQ(Receive_Binary(port, buffer.data(), timeout, 40, &word), 0);
        const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
        EXPECT_GE(took, timeout - 1) << timeout;
        EXPECT_LT(took, timeout + 25) << timeout;
    }
}

TEST_F(UartOverPty, ZeroTimeoutTakesWhatHasComeWithoutWaiting) {
    // A scan for stale input asks for far more than has come; the missing bytes' line time
    // (hundreds of bytes) must not turn into a wait.
    struct Case {
        std::size_t pending;
        std::uint16_t asked;
    };
    for (const Case& k : {Case{3, 64}, Case{150, 512}, Case{300, 4096}}) {
        std::vector<std::uint8_t> buffer(k.asked);
        int idle = 0;
        platform::setUartIdleHook([&] { ++idle; });
        Bytes burst(k.pending);
        for (std::size_t i = 0; i < burst.size(); ++i)
            burst[i] = static_cast<unsigned char>(i + 7);
        pty.write(burst);
        std::this_thread::sleep_for(20ms); // on its way through the pseudo-terminal
        auto start = steady_clock::now();
        EXPECT_EQ(Receive_Binary(port, buffer.data(), 0, k.asked, &word), k.pending) << k.pending;
        EXPECT_LT(steady_clock::now() - start, 50ms) << k.pending;
        EXPECT_EQ(buffer[k.pending - 1], burst.back()) << k.pending;
        // Nothing left: the same call on the empty line returns at once, with the idle hook
        // unrun.
        start = steady_clock::now();
        EXPECT_EQ(Receive_Binary(port, buffer.data(), 0, k.asked, &word), 0) << k.pending;
        EXPECT_LT(steady_clock::now() - start, 50ms) << k.pending;
        EXPECT_EQ(idle, 0) << k.pending;
    }
}

TEST_F(UartOverPty, IdleHookRunsBetweenSlicesOfAWait) {
    int calls = 0;
    platform::setUartIdleHook([&] { ++calls; });
    std::array<std::uint8_t, 11> buffer{};
    Receive_Binary(port, buffer.data(), 300, 11, &word);
    EXPECT_GE(calls, 5); // at most 50 ms between two
    EXPECT_LE(calls, 8);
}

// A reply comes byte by byte; the window is woken once per slice of the wait, not per byte.
TEST_F(UartOverPty, ByteByByteReplyWakesTheIdleHookOncePerSliceAtMost) {
    int calls = 0;
    platform::setUartIdleHook([&] { ++calls; });
    std::thread meter([&] {
        for (unsigned char byte = 1; byte <= 11; ++byte) {
            pty.write({byte});
            std::this_thread::sleep_for(7ms); // 70 ms for the frame: two slices
        }
    });
    std::array<std::uint8_t, 11> buffer{};
    const auto start = steady_clock::now();
    EXPECT_EQ(Receive_Binary(port, buffer.data(), 3000, 11, &word), 11);
    const auto slices = duration_cast<milliseconds>(steady_clock::now() - start).count() / 50 + 1;
    meter.join();
    EXPECT_EQ(buffer[10], 11);
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, slices);
    EXPECT_LT(calls, 10); // never once per byte
}

// A write the line does not take (nobody reads the far end) waits in slices with the idle
// hook between them, so the window stays live and Stop can close the port, which ends it.
TEST_F(UartOverPty, StuckWriteRunsTheIdleHookAndEndsWhenThePortCloses) {
    int calls = 0;
    platform::setUartIdleHook([&] {
        if (++calls == 4)
            Close_Com(port);
    });
    const std::vector<std::uint8_t> big(65535, 0x55);
    const auto start = steady_clock::now();
    std::int32_t sent = 0;
    for (int i = 0; i < 8 && calls < 4; ++i)
        sent = Send_Binary(port, big.data(), static_cast<std::uint16_t>(big.size()));
    EXPECT_EQ(calls, 4);
    EXPECT_LT(steady_clock::now() - start, 1000ms);
    EXPECT_FALSE(platform::uartPortOpen(port));
    EXPECT_EQ(Send_Binary(port, big.data(), 11), -1);
    (void)sent;
}

TEST_F(UartOverPty, ClosingTwiceOrAnUnknownPortDoesNoHarm) {
    EXPECT_EQ(Close_Com(port), 0);
    EXPECT_EQ(Close_Com(port), 0);
    EXPECT_EQ(Close_Com(0), 0);
    EXPECT_EQ(Close_Com(200), 0);
    EXPECT_FALSE(platform::uartPortOpen(port));
    std::array<std::uint8_t, 11> buffer{};
    EXPECT_EQ(Send_Binary(port, buffer.data(), 11), -1);
    const auto start = steady_clock::now();
    EXPECT_EQ(Receive_Binary(port, buffer.data(), 3000, 11, &word), 0);
    EXPECT_LT(steady_clock::now() - start, 50ms); // a closed line answers nothing, at once
}

TEST_F(UartOverPty, LostLineIsClosedAndFailsAtOnce) {
    pty.hangUp();
    std::array<std::uint8_t, 11> buffer{};
    Receive_Binary(port, buffer.data(), 200, 11, &word);
    EXPECT_FALSE(platform::uartPortOpen(port));
    const auto start = steady_clock::now();
    EXPECT_EQ(Receive_Binary(port, buffer.data(), 3000, 11, &word), 0);
    EXPECT_LT(steady_clock::now() - start, 50ms);
}

TEST(UartOpen, MissingDeviceFailsWithoutThrowing) {
    ensureCoreApp();
    QTemporaryDir prefix;
    qputenv("VQ530_PREFIX", prefix.path().toUtf8());
    QDir().mkpath(prefix.path() + "/dosdevices");
    QFile::link(prefix.path() + "/nothing-here", prefix.path() + "/dosdevices/com7");
    EXPECT_LT(Open_Com(7, 9600, 8, 0, 0), 0);
    EXPECT_FALSE(platform::uartPortOpen(7));
    qunsetenv("VQ530_PREFIX");
}

} // namespace
