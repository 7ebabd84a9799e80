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
    QList<QByteArray> reportLines(const QString& suffix) {
        QFile file(arcFolder() + "/812D2024_05_17_12_30" + suffix);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.pop_back();
        return lines;
    }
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

TEST_F(ReportsE2E, ReportWithoutOpenFilesShowsTheErrorAfterItsRequests) {
    c().CheckBox2->setChecked(true); // Start opens the port only: no connection start, no files
    c().Button13->click();
    c().Button12->click();
    EXPECT_EQ(simulator->requestCount(), 9);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(c().Label52->text(), "Считывание месячных архивов");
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

} // namespace
