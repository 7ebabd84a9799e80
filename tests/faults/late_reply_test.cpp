// The limit of a protocol whose only acceptance test is the checksum: a reply that comes after
// its request's time-out is accepted by whatever frame is sent next. Between the time-out and
// the end of the next drain read it is drained (and what the drain left is discarded before the
// next send): it costs one try. Later than that, it is the next frame's answer. These cases
// wait out real time-outs: two of them, one on each side of the limit.

#include "common/pty_pair.h"
#include "common/qt_app.h"
#include "faults/outcome.h"
#include "meter/link/serial_line.h"
#include "meter/link/transact.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono;

constexpr std::uint8_t meterPort = 4;
constexpr std::uint8_t measurementCommand = 4;
constexpr std::uint32_t drainMs = 30;

std::vector<unsigned char> replyWithValue(float value) {
    std::array<std::uint8_t, 11> frame{};
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    meterlink::buildRequestFrame(frame, {1, measurementCommand, 0, 0, bits});
    return {frame.begin(), frame.end()};
}

// Two measurement requests of one try each to a meter that, like a real one, answers in order:
// its reply to the first comes `lateMs` after that request, the second is answered at once once
// read. Returns the value the second request accepted.
float secondValueAfterALateFirstReply(milliseconds late) {
    QTemporaryDir prefix;
    qputenv("VQ530_PREFIX", prefix.path().toUtf8());
    PtyPair pty;
    QDir().mkpath(prefix.path() + "/dosdevices");
    QFile::link(QString::fromStdString(pty.devicePath()),
                prefix.path() + QStringLiteral("/dosdevices/com%1").arg(meterPort));
    meterlink::UartLine uart;
    meterlink::Link link;
    link.settings = {meterPort, 1, 11, 200};
    link.line = &uart;
    EXPECT_EQ(uart.open(meterPort, 115200, 8, 0, 0), 0);

    std::thread meter([&] {
        if (pty.read(11, 2000ms).size() != 11)
            return;
        std::this_thread::sleep_for(late);
        pty.write(replyWithValue(100.0f));
        if (pty.read(11, 5000ms).size() == 11)
            pty.write(replyWithValue(200.0f));
    });
    EXPECT_FALSE(meterlink::Transact(link, measurementCommand, 0, 0, 0, 0, drainMs));
    EXPECT_TRUE(meterlink::Transact(link, measurementCommand, 1, 0, 0, 0, drainMs));
    meter.join();
    const float accepted = meterlink::replyFloat(link.replyFrame());
    uart.close(meterPort);
    qunsetenv("VQ530_PREFIX");
    return accepted;
}

TEST(LateReply, WithinTheNextDrainItCostsOneTryAfterItTheNextFrameTakesIt) {
    ensureQtApp();
    // 3000 ms reply time-out, then a 30 ms drain read before the next send.
    EXPECT_EQ(secondValueAfterALateFirstReply(3010ms), 200.0f); // drained
    EXPECT_EQ(secondValueAfterALateFirstReply(3090ms), 100.0f); // taken by the next frame
    reportOutcome("late reply (after the 3 s time-out)", "2 delays",
                  "drained until the next drain read ends (3030 ms after the request); later, "
                  "taken by the next frame (documented limit)");
}

} // namespace
