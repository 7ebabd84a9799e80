#pragma once

#include "common/prefixed_test.h"
#include "common/pty_pair.h"
#include "flowarc/tform1.h"
#include "meter/link/serial_line.h"
#include "platform/error_box.h"
#include "tools/vq530sim/simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The real serial library, with every call written down.
class RecordingLine : public meterlink::SerialLine {
public:
    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> sends; // every send, whether the port was open or not
    // A request for which this gives true never reaches the meter and its tries fail at once,
    // as a meter's silence would after its time-out.
    std::function<bool(const std::vector<std::uint8_t>& request)> unanswered;

    std::int32_t open(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                      std::uint8_t parity, std::uint8_t stopBits) override {
        calls.push_back("open " + std::to_string(port) + " " + std::to_string(baud) + " " +
                        std::to_string(dataBits) + std::to_string(parity) +
                        std::to_string(stopBits));
        return real.open(port, baud, dataBits, parity, stopBits);
    }
    std::int32_t close(std::uint8_t port) override {
        calls.push_back("close " + std::to_string(port));
        return real.close(port);
    }
    std::int32_t send(std::uint8_t port, const std::uint8_t* buffer,
                      std::uint16_t length) override {
        sends.emplace_back(buffer, buffer + length);
        silenced = unanswered && unanswered(sends.back());
        if (silenced)
            return length;
        return real.send(port, buffer, length);
    }
    std::uint16_t receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                          std::uint16_t length, std::uint16_t* word) override {
        if (silenced)
            return 0;
        return real.receive(port, buffer, timeoutMs, length, word);
    }
    void discardInput(std::uint8_t port) override { real.discardInput(port); }

private:
    meterlink::UartLine real;
    bool silenced = false;
};

// flowarc's window in a prefix of its own, with the simulated meter linked as COM3 and a
// spare pseudo-terminal as COM1 (the port the window opens at start-up). The PC clock is fixed.
class WindowFixture : public PrefixedTest {
protected:
    void SetUp() override {
        PrefixedTest::SetUp();
        if (HasFatalFailure())
            return;
        QDir().mkpath(prefix.path() + "/dosdevices");
        QFile::link(QString::fromStdString(spareCom1.devicePath()),
                    prefix.path() + "/dosdevices/com1");
        prepareDriveC();
        simulator = std::make_unique<vq530sim::Simulator>(simulatorOptions());
        simulator->linkAsCom(prefix.path().toStdString(), 3);
        platform::setErrorPresenter(
            [this](QWidget*, const QString& message) { errors << message; });
        window = std::make_unique<TForm1>(&line, [] { return fixedClock(); });
    }

    void TearDown() override {
        window.reset();
        simulator.reset();
        platform::setErrorPresenter(nullptr);
        PrefixedTest::TearDown();
    }

    // What a suite puts on the PC before the window starts (the node file, say), and how its
    // simulated meter (or modem) behaves.
    virtual void prepareDriveC() {}
    virtual vq530sim::SimulatorOptions simulatorOptions() const { return {}; }

    // Lets the window run (timers, repaints) until `done` holds or `timeoutMs` has passed.
    static bool runUntil(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return true;
    }

    // The lines of this connection's report file with `suffix` ("_chas.txt"), CR kept;
    // none when the file is missing.
    QList<QByteArray> reportLines(const QString& suffix) const {
        QFile file(arcFolder() + "/812D2024_05_17_12_30" + suffix);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.pop_back();
        return lines;
    }
    Form1Controls& c() { return window->c; }
    QStringList memoLines() { return c().Memo1->toPlainText().split(u'\n'); }
    std::vector<std::vector<uint8_t>> framesOnTheLine() const {
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& entry : simulator->requests())
            frames.push_back(entry.bytes);
        return frames;
    }
    std::vector<std::string> callsAfterStartUp() const {
        return {line.calls.begin() + 1, line.calls.end()};
    }

    PtyPair spareCom1;
    RecordingLine line;
    std::unique_ptr<vq530sim::Simulator> simulator;
    std::unique_ptr<TForm1> window;
    QStringList errors;
};

// A request frame as the meter sees it, for comparisons.
inline std::vector<uint8_t> requestFrame(uint8_t address, uint8_t command, uint8_t byte3,
                                         uint8_t byte4 = 0, uint32_t value = 0) {
    vq530sim::Frame frame{};
    frame[0] = 0x23;
    frame[1] = address;
    frame[2] = command;
    frame[3] = byte3;
    frame[4] = byte4;
    for (int i = 0; i < 4; ++i)
        frame[5 + i] = static_cast<uint8_t>(value >> (8 * i));
    frame[10] = 0x0D;
    frame[9] = vq530sim::frameChecksum(frame);
    return {frame.begin(), frame.end()};
}
