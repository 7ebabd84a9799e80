// A meter (or a broken adapter) that floods the line: the program's memory stays bounded while
// it lasts, and the first request after it gets its answer.

#include "common/pty_pair.h"
#include "common/qt_app.h"
#include "faults/outcome.h"
#include "platform/uart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono;

constexpr std::uint8_t port = 6;

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(LineFlood, MemoryStaysBoundedAndTheNextRequestIsAnsweredAtOnce) {
    ensureQtApp();
    QTemporaryDir prefix;
    qputenv("VQ530_PREFIX", prefix.path().toUtf8());
    PtyPair pty;
    QDir().mkpath(prefix.path() + "/dosdevices");
    ASSERT_TRUE(QFile::link(QString::fromStdString(pty.devicePath()),
                            prefix.path() + QStringLiteral("/dosdevices/com%1").arg(port)));
    ASSERT_EQ(Open_Com(port, 115200, 8, 0, 0), 0);

    const long residentBefore = residentKiB();
    std::atomic<bool> flooding{true};
    std::size_t offered = 0;
    std::size_t taken = 0;
    std::thread meter([&] {
        const std::vector<unsigned char> chunk(64 * 1024, 0xA5);
        while (flooding) {
            const std::size_t n = pty.writeWithoutWaiting(chunk);
            offered += chunk.size();
            taken += n;
            if (n < chunk.size())
                std::this_thread::sleep_for(1ms);
        }
    });
    // What the window does meanwhile: its event loop, and now and then a request's drain read.
    std::array<std::uint8_t, 40> drain{};
    std::uint16_t word = 200;
    const auto start = steady_clock::now();
    auto nextDrain = start;
    while (steady_clock::now() - start < 800ms) {
        QCoreApplication::processEvents();
        if (steady_clock::now() >= nextDrain) {
            Receive_Binary(port, drain.data(), 30, 40, &word);
            nextDrain += 100ms;
        }
    }
    flooding = false;
    meter.join();
    const long grownKiB = residentKiB() - residentBefore;
    // An unbounded reader takes megabytes in that time and keeps them; a bounded one leaves
    // the rest to the driver's queue, which holds the writer back.
    EXPECT_LT(taken, std::size_t{1} << 20);
    EXPECT_LT(grownKiB, 4 * 1024);

    platform::discardUartInput(port);
    const std::vector<unsigned char> reply{0x23, 1, 5, 10, 0, 0, 0x48, 0x42, 0, 0xD2, 0x0D};
    pty.write(reply);
    std::array<std::uint8_t, 11> answer{};
    EXPECT_EQ(Receive_Binary(port, answer.data(), 1000, 11, &word), 11);
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), reply.begin()));

    Close_Com(port);
    qunsetenv("VQ530_PREFIX");
    reportOutcome("line flood (bytes without end, 0.8 s)",
                  std::to_string(offered >> 20) + " MB offered, " + std::to_string(taken >> 10) +
                      " KiB taken by the line",
                  "memory grew " + std::to_string(grownKiB) +
                      " KiB; next reply read clean at once");
}

} // namespace
