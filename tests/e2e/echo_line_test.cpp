// The window on a line that repeats its requests (a modem left in command mode where the meter
// should be): no report files, the echoes counted as errors, and the status bar says why.
#include "common/reliability_log.h"
#include "window_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace {

class EchoLineE2E : public WindowFixture {
protected:
    vq530sim::SimulatorOptions simulatorOptions() const override {
        vq530sim::SimulatorOptions options;
        options.modemMode = true; // command mode, echo on
        return options;
    }
};

TEST_F(EchoLineE2E, StartOnAnEchoingLineOpensNoFilesAndSaysWhy) {
    c().Button13->click();

    EXPECT_EQ(window->state.reports.ReportFilesOpen, 0);
    EXPECT_TRUE(QDir(arcFolder()).isEmpty());
    EXPECT_EQ(simulator->requestCount(), 0); // not one frame reached a meter
    EXPECT_TRUE(window->state.link.echo.echoing());
    // Five key parameters passed as answers at 0 before the sixth gave the echo away; its
    // eleven tries are errors.
    EXPECT_EQ(window->state.link.stats.errors, 11);
    EXPECT_EQ(c().Label52->text(), "Линия повторяет запросы: прибор не отвечает");
    if (!HasFailure())
        reportReliability("echoing line: the window's connection start on a modem in command mode",
                          std::to_string(window->state.link.stats.errors) + " echoed tries",
                          "no report file opened; echoes counted as errors; the status bar "
                          "names the echo");
}

} // namespace
