// The modem goes away in the middle of its preparation: the window closes the port, tells it
// once per try, neither hangs nor spins, and works again with a modem on a new line.

#include "common/cpu_time.h"
#include "common/reliability_log.h"
#include "modemprep/form1.h"
#include "modemprep/mscomm.h"
#include "support.h"
#include "tools/vq530sim/simulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using modemtest::ErrorCapture;
using modemtest::pumpFor;
using modemtest::pumpUntil;
using modemtest::toBytes;

namespace {

// The modem is held by pointer so that a test can replace it while the window lives on. The window
// is the last member and is also reset explicitly, so it goes before the modem and the folder its
// port is linked in.
class ModemUnplugTest : public ::testing::Test {
protected:
    ModemUnplugTest() {
        // The prefix and the COM1 link are in place before the window is built.
        qputenv("VQ530_PREFIX", QFile::encodeName(prefix.path()));
        modem->linkAsCom(prefix.path().toStdString(), 1);
        form = std::make_unique<TForm1>();
        form->show();
    }
    ~ModemUnplugTest() override {
        form.reset();
        qunsetenv("VQ530_PREFIX");
    }

    void click(const QString& buttonName) {
        auto* button = form->findChild<QPushButton*>(buttonName);
        ASSERT_NE(button, nullptr) << buttonName.toStdString();
        button->click();
    }

    QTemporaryDir prefix;
    std::unique_ptr<vq530sim::Simulator> modem =
        std::make_unique<vq530sim::Simulator>(vq530sim::SimulatorOptions{.modemMode = true});
    ErrorCapture errors;
    std::unique_ptr<TForm1> form;
};

TEST_F(ModemUnplugTest, ModemGoneMidwayFailsAtOnceAndANewLineWorks) {
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    form->Timer1->start(); // the window polls the port as it does for its user
    for (const char* step : {"Button2", "Button3", "Button4"})
        click(step);
    // Three commands of five bytes each, carriage return included.
    ASSERT_TRUE(pumpUntil([&] { return modem->receivedBytes().size() >= 15; }));
    EXPECT_EQ(toBytes(modem->receivedBytes()), QByteArray("AT&F\rATL1\rATE0\r"));

    modem->unplug();
    // Nothing is clicked here: the window has to notice the loss and close the port by itself.
    ASSERT_TRUE(pumpUntil([&] { return !form->MSComm1->portOpen(); }));
    // The message may come slightly after the port closes. The result is not used, because the
    // count below decides.
    pumpUntil([&] { return !errors.messages().isEmpty(); }, 1000);
    const qsizetype lossMessages = errors.messages().size();
    EXPECT_EQ(lossMessages, 1) << errors.messages().join(u'\n').toStdString();

    // The remaining steps, then a second of the window's own life with its poll timer.
    QElapsedTimer wall;
    wall.start();
    const auto cpuBefore = processCpuTime();
    const QString monitorBefore = form->Memo1->toPlainText();
    const QStringList rest = {"Button5", "Button6",  "Button7",  "Button8",
                              "Button9", "Button10", "Button11", "Button12"};
    for (const QString& step : rest)
        click(step);
    // Taken before the event loop runs again, so it covers only the time the clicks themselves
    // blocked.
    const qint64 stepsMs = wall.elapsed();
    const QString monitorAfter = form->Memo1->toPlainText();
    // A second of idling with the poll timer running, so that a busy loop on the lost line would
    // show up as CPU time.
    pumpFor(1000);
    const auto cpu =
        std::chrono::duration_cast<std::chrono::milliseconds>(processCpuTime() - cpuBefore);
    const qint64 wallMs = wall.elapsed();

    // Stop and start again: the window opens a modem on a new line.
    modem = std::make_unique<vq530sim::Simulator>(vq530sim::SimulatorOptions{.modemMode = true});
    // The new modem takes over the same COM1 name, so the window needs no other choice of port.
    modem->linkAsCom(prefix.path().toStdString(), 1);
    click("Button24");
    const bool reopened = form->MSComm1->portOpen();
    click("Button2");
    const bool stepAfter = pumpUntil([&] { return modem->receivedBytes().size() >= 5; });

    // The CPU limit is a quarter of the elapsed time: over 1000 ms, less than 250 ms may be used.
    // The outcome is worked out before the checks so that the reliability log gets a line on
    // failure as well.
    const bool survived = stepsMs < 1000 && cpu.count() * 4 < wallMs && reopened && stepAfter;
    reportReliability("unplug: modem gone during modemprep's steps",
                      std::to_string(rest.size()) + " steps after the loss, " +
                          std::to_string(cpu.count()) + " ms CPU in " + std::to_string(wallMs) +
                          " ms",
                      survived ? "no crash, hang or spin; reopened on a new line" : "FAILED");

    EXPECT_LT(stepsMs, 1000) << "each step on the lost line must fail at once";
    // One message for the loss and one for each of the eight steps after it, nine in all.
    EXPECT_EQ(errors.messages().size(), lossMessages + rest.size())
        << errors.messages().join(u'\n').toStdString();
    EXPECT_EQ(monitorAfter, monitorBefore) << "a step that did not go out is not shown as sent";
    EXPECT_LT(cpu.count() * 4, wallMs) << "CPU " << cpu.count() << " ms in " << wallMs << " ms";
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(stepAfter);
    // The new simulator counts from nothing, so a step left over from the lost line would show
    // here.
    EXPECT_EQ(toBytes(modem->receivedBytes()), QByteArray("AT&F\r"));
}

} // namespace
