#include "window_fixture.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

class ReportsE2E : public WindowFixture {
protected:
    void startConnection() {
        c().Button13->click();
        ASSERT_EQ(window->state.reports.ReportFilesOpen, 1);
        simulator->clearLog();
    }
    // Does `action` once, in the window's event loop, as soon as the meter has seen `requests`.
    void onceAfterRequests(int requests, const std::function<void()>& action) {
        probe = std::make_unique<QTimer>();
        QObject::connect(probe.get(), &QTimer::timeout, [this, requests, action] {
            if (simulator->requestCount() >= requests) {
                probe->stop();
                action();
            }
        });
        probe->start(0);
    }
    std::unique_ptr<QTimer> probe;
};

TEST_F(ReportsE2E, HourlyReportReadsAndWritesItsBlockInOrder) {
    startConnection();
    c().DateTimePicker1->setDate(QDate(2024, 5, 5));
    c().Button9->click();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const auto frames = framesOnTheLine();
    ASSERT_EQ(frames.size(), 234u);
    // 24 hourly records, the day's record, then the end-of-day integrators.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::size_t record = i / 9;
        const uint8_t column = static_cast<uint8_t>(i % 9);
        const uint8_t kind = record < 24 ? 0 : record == 24 ? 1 : 4;
        const uint8_t command = kind == 4 || column >= 4 ? 12 : 11;
        const unsigned hour = record < 24 ? static_cast<unsigned>(record) : 23;
        EXPECT_EQ(frames[i], requestFrame(1, command, column, kind,
                                          vq530sim::makeDateCode(2024, 5, 5, hour, 0)))
            << i;
    }
    const auto lines = reportLines("_chas.txt");
    ASSERT_EQ(lines.size(), 46);
    for (const QByteArray& line : lines)
        EXPECT_TRUE(line.endsWith('\r'));
    EXPECT_TRUE(lines[0].endsWith(" 2024.05.05\r"));
    EXPECT_EQ(lines[3], QByteArray(78, '_') + '\r');
    EXPECT_TRUE(lines[7].startsWith("| 00: | "));
    EXPECT_EQ(c().Label52->text(), "Архивы записаны");
    EXPECT_EQ(c().ProgressBar1->value(), 100);
}

TEST_F(ReportsE2E, MonthlyAndParameterReportsAppendToTheirFiles) {
    startConnection();
    c().Button12->click();
    c().Button12->click();
    EXPECT_EQ(framesOnTheLine().front(),
              requestFrame(1, 12, 0, 2, vq530sim::makeDateCode(2024, 5, 25, 23, 0)));
    EXPECT_EQ(reportLines("_mes.txt").size(), 18);

    simulator->clearLog();
    c().Button15->click();
    EXPECT_EQ(simulator->requestCount(), 124);
    EXPECT_EQ(reportLines("_par.txt").size(), 33);
    EXPECT_EQ(c().Label52->text(), "Параметры записаны");
}

TEST_F(ReportsE2E, ReportWithoutOpenFilesSendsNothingAndSaysWhy) {
    c().CheckBox2->setChecked(true); // Start opens the port only: no connection start, no files
    c().Button13->click();
    c().Button12->click();
    EXPECT_EQ(simulator->requestCount(), 0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().startsWith("Файлы отчетов не открыты"))
        << errors.front().toStdString();
    EXPECT_EQ(c().Label52->text(), "Файлы отчетов не открыты: сначала нажмите Старт");
    EXPECT_TRUE(c().Button12->isEnabled()); // the window goes on
}

TEST_F(ReportsE2E, DateTheMeterCannotHoldIsRefusedBeforeAnyRequest) {
    startConnection();
    c().DateTimePicker1->setDate(QDate(2043, 1, 10));
    c().Button9->click();
    EXPECT_EQ(simulator->requestCount(), 0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains("2043")) << errors.front().toStdString();
}

TEST_F(ReportsE2E, ClosingTheWindowEndsARunningReportAfterTheCurrentTry) {
    startConnection();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (simulator->requestCount() >= 20)
            window->close();
    });
    closer.start(0);
    c().Button9->click();
    closer.stop();
    EXPECT_LE(simulator->requestCount(), 21);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_FALSE(window->exchangeRunning());
    EXPECT_EQ(line.calls.back(), "close 3");
    for (const auto& file : window->state.reports.files)
        EXPECT_FALSE(file.isOpen());
}

// An operation takes its inputs when it starts: a date picked meanwhile is the next one's.
TEST_F(ReportsE2E, DatePickedDuringAReportAppliesToTheNextOne) {
    startConnection();
    c().DateTimePicker1->setDate(QDate(2024, 5, 5));
    onceAfterRequests(100, [this] { c().DateTimePicker1->setDate(QDate(2024, 5, 6)); });
    c().Button9->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(c().DateTimePicker1->date(), QDate(2024, 5, 6));
    EXPECT_EQ(window->selected.SelectedDay, 6); // the change is there for the next one
    const auto frames = framesOnTheLine();
    ASSERT_EQ(frames.size(), 234u);
    for (std::size_t i = 0; i < 216; ++i) { // every hourly record of the day picked at the start
        const auto column = static_cast<uint8_t>(i % 9);
        const auto code = vq530sim::makeDateCode(2024, 5, 5, static_cast<unsigned>(i / 9), 0);
        EXPECT_EQ(frames[i], requestFrame(1, column < 4 ? 11 : 12, column, 0, code)) << i;
    }

    // The same day again, untouched: the block is the same, line for line.
    c().DateTimePicker1->setDate(QDate(2024, 5, 5));
    c().Button9->click();
    const auto lines = reportLines("_chas.txt");
    ASSERT_EQ(lines.size(), 92);
    EXPECT_EQ(lines.mid(0, 46), lines.mid(46, 46));
    EXPECT_TRUE(lines[0].endsWith(" 2024.05.05\r"));
}

// Stop ends a running operation after the current try, without the block it had not finished.
TEST_F(ReportsE2E, StopEndsAReportOnASilentMeterAfterTheCurrentTry) {
    startConnection();
    simulator->goSilentAfter(220); // the hour table is read, then the meter goes quiet
    bool stopWasEnabled = false;
    onceAfterRequests(222, [&] {
        stopWasEnabled = c().Button14->isEnabled();
        c().Button14->click();
    });
    QElapsedTimer clock;
    clock.start();
    c().Button9->click();
    EXPECT_LT(clock.elapsed(), 15000); // the dead meter alone would hold it for 4 minutes
    EXPECT_TRUE(stopWasEnabled);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(simulator->requestCount(), 222);      // nothing is sent after Stop
    EXPECT_EQ(reportLines("_chas.txt").size(), 32); // the hour table stays, no block of fill values
    EXPECT_EQ(c().Label52->text(), "Операция остановлена");
    EXPECT_EQ(c().statusPanels[3]->text(), "Операция остановлена");
    EXPECT_EQ(line.calls.back(), "close 3");
    for (const auto& file : window->state.reports.files)
        EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(window->exchangeRunning());
    EXPECT_TRUE(c().Button13->isEnabled()); // as after Stop: Start again, Stop off
    EXPECT_FALSE(c().Button14->isEnabled());
    EXPECT_FALSE(c().Timer1->isActive());

    // Start again on a meter that answers: the next report runs whole.
    simulator->clearFaults();
    c().Button13->click();
    ASSERT_EQ(window->state.reports.ReportFilesOpen, 1);
    c().Button12->click();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(c().Label52->text(), "Архивы записаны");
    EXPECT_EQ(reportLines("_chas.txt").size(), 32);
}

} // namespace
