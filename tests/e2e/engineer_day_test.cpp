// What the window tells a service engineer beyond its original texts: where each report went,
// a report of a day the meter's clock has not reached, why a Start failed.

#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>

namespace {

// Drives the real window against the simulated meter: a test clicks the window's buttons, then
// compares labels, status panels, report files and the simulator's request count. The helpers
// bring the connection and the meter's clock to a known state and empty the request log
// afterwards, so each count covers only what the test itself did.
class EngineerDayE2E : public WindowFixture {
protected:
    // An ASSERT in a helper returns from the helper alone: after a failed start the test body
    // still runs on, with the failure recorded.
    void startConnection() {
        c().Button13->click();
        ASSERT_EQ(window->state.reports.ReportFilesOpen, 1);
        simulator->clearLog();
    }
    // The name joins the meter's number 812 with the fixed PC time 2024-05-17 12:30:05 cut to the
    // minute, so it holds only while the test's clock stands still.
    QString reportPath(const QString& suffix) const {
        return arcFolder() + "/812D2024_05_17_12_30" + suffix;
    }
    // The meter's clock set to `day` and read through the window (the off-screen clock button).
    void meterClockReads(QDate day) {
        meterClockStandsAt(day, 9, 0);
        c().Button5->click();
        simulator->clearLog();
    }
    // Changes the simulator's clock only; the window keeps the time it read last until a button
    // makes it read again.
    void meterClockStandsAt(QDate day, unsigned hour, unsigned minute) {
        const uint32_t code = vq530sim::makeDateCode(
            static_cast<unsigned>(day.year()), static_cast<unsigned>(day.month()),
            static_cast<unsigned>(day.day()), hour, minute);
        simulator->withModel([code](vq530sim::MeterModel& model) { model.setClock(code, 0); });
    }
    // The questions the window asked, each answered with `answer`.
    void answerQuestionsWith(bool answer) {
        // Stands in for the window's question box, so no modal dialog blocks the test. A second
        // call changes the answer but keeps the list, which is why question counts add up through
        // a test.
        window->confirm = [this, answer](const QString& question) {
            questions << question;
            return answer;
        };
    }
    QStringList questions;
};

TEST_F(EngineerDayE2E, EachReportNamesItsFileInTheStatusBar) {
    startConnection();
    const struct {
        QPushButton* button;
        const char* suffix;
        const char* status;
    } reports[] = {{c().Button12, "_mes.txt", "Архивы записаны"},
                   {c().Button15, "_par.txt", "Параметры записаны"}};
    for (const auto& report : reports) {
        SCOPED_TRACE(report.suffix);
        report.button->click();
        // The timer's handler is called by hand, so the status is checked without waiting for a
        // tick.
        window->Timer1Timer();
        const QString path = reportPath(report.suffix);
        ASSERT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(c().Label52->text(), report.status); // the original text stays as it was
        // The panel carries the path after the status text, while Label52 keeps the bare text.
        EXPECT_EQ(c().statusPanels[3]->text(), QString(report.status) + ": " + path);
        EXPECT_EQ(c().statusPanels[3]->toolTip(), c().statusPanels[3]->text());
        EXPECT_EQ(window->latestReportFile(), path);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(c().reportButton->isVisibleTo(window.get()));
    EXPECT_TRUE(c().openReportInViewer->isEnabled());

    // The next reading has its own text, without a file.
    c().Button4->click();
    window->Timer1Timer();
    EXPECT_EQ(c().statusPanels[3]->text(), "Параметры считаны");
}

TEST_F(EngineerDayE2E, ViewerGetsTheReportAsOneArgument) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString received = bin.filePath("received");
    QFile viewer(bin.filePath("flowview"));
    ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
    viewer.write(("#!/bin/sh\nprintf '%s|' \"$@\" > '" + received + ".part' && mv '" + received +
                  ".part' '" + received + "'\n")
                     .toUtf8());
    // Closed before it is run: the text must be flushed, and Linux refuses to execute a file still
    // open for writing.
    viewer.close();
    viewer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Put in front of the old PATH, so that a lookup by name meets this flowview before an
    // installed one.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    // Restores PATH on an early return from a failed ASSERT too.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    startConnection();
    EXPECT_FALSE(c().openReportInViewer->isEnabled()); // nothing written yet
    c().Button12->click();
    c().openReportInViewer->trigger();
    ASSERT_TRUE(runUntil([&] { return QFile::exists(received); }, 5000));
    QFile got(received);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(got.readAll()), reportPath("_mes.txt") + '|');
}

// The clock button lies outside the window: "Считать значения" is where the user reads the
// clock, and its own status text must not hide a clock far from the PC's.
TEST_F(EngineerDayE2E, CurrentValuesShowAMeterClockFarFromThePcs) {
    startConnection();
    // Differences from the PC's 17 May 12:30:05. From 15 March 9:00 it is 63 days 3 h 30 min,
    // shown in days and hours; 12:31 is 55 s ahead and raises no remark; 15:00 is 2 h 29 min 55 s
    // ahead, shown with the seconds dropped.
    const struct {
        QDate day;
        unsigned hour, minute;
        const char* status;
    } clocks[] = {
        {QDate(2024, 3, 15), 9, 0, "Часы прибора отстают от часов ПК на 63 сут 3 ч"},
        {QDate(2024, 5, 17), 12, 31, "Параметры считаны"}, // within 5 minutes
        {QDate(2024, 5, 17), 15, 0, "Часы прибора спешат относительно часов ПК на 2 ч 29 мин"}};
    for (const auto& clock : clocks) {
        SCOPED_TRACE(clock.status);
        meterClockStandsAt(clock.day, clock.hour, clock.minute);
        c().Button4->click();
        window->Timer1Timer();
        EXPECT_EQ(c().Label52->text(), clock.status);
        EXPECT_EQ(c().statusPanels[3]->text(), clock.status);
    }
}

TEST_F(EngineerDayE2E, ReportOfADayAfterTheMeterClockAsksFirst) {
    startConnection();
    meterClockReads(QDate(2024, 3, 15));
    EXPECT_EQ(c().Label52->text(), "Часы прибора отстают от часов ПК на 63 сут 3 ч");
    answerQuestionsWith(false);

    // One day past the meter's 15 March is enough for a question on this report.
    c().DateTimePicker1->setDate(QDate(2024, 3, 16));
    c().Button9->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.front().contains("15.03.2024")) << questions.front().toStdString();
    EXPECT_TRUE(questions.front().contains("16.03.2024")) << questions.front().toStdString();
    EXPECT_EQ(simulator->requestCount(), 0); // "no" reads nothing
    EXPECT_EQ(c().Label52->text(), "Не считано: дата позже даты прибора 15.03.2024");
    EXPECT_TRUE(reportLines("_chas.txt").isEmpty());

    // The meter's own month is no question; the next month is.
    c().DateTimePicker1->setDate(QDate(2024, 3, 31));
    c().Button12->click();
    EXPECT_EQ(questions.size(), 1);
    // The log is not cleared from here on: 9 requests for the March report, still 9 after the
    // refused April one, 18 once it is accepted.
    EXPECT_EQ(simulator->requestCount(), 9);
    c().DateTimePicker1->setDate(QDate(2024, 4, 1));
    c().Button12->click();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(simulator->requestCount(), 9);

    // "Yes" reads as before.
    answerQuestionsWith(true);
    c().Button12->click();
    EXPECT_EQ(questions.size(), 3);
    EXPECT_EQ(simulator->requestCount(), 18);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(EngineerDayE2E, QuestionBoxAnswersInRussian) {
    startConnection();
    meterClockReads(QDate(2024, 3, 15));
    QStringList buttonTexts;
    QTimer answerer;
    // The click on Button12 does not return while the box is open, so the answer has to come from
    // a timer that the box's own event loop serves.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QMessageBox*>(shown); found && found->isVisible())
                box = found;
        // No box is visible yet; the timer keeps running and looks again at the next tick.
        if (box == nullptr)
            return;
        answerer.stop();
        for (QAbstractButton* button : box->buttons())
            buttonTexts << button->text();
        // A second pass, because clicking closes the box: all the texts are collected first.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Не считывать")
                button->click();
    });
    answerer.start(10);
    c().DateTimePicker1->setDate(QDate(2024, 4, 2));
    c().Button12->click();
    answerer.stop();
    // Sorted, since the order of a box's buttons depends on the platform's style.
    buttonTexts.sort();
    EXPECT_EQ(buttonTexts, (QStringList{"Не считывать", "Считать"}));
    EXPECT_EQ(simulator->requestCount(), 0);
}

TEST_F(EngineerDayE2E, FailedStartClearsTheMeterAndSaysWhyWhole) {
    c().Button13->click();
    c().Button4->click(); // current values and the clock of the meter 812
    // Proves the labels really left their first-run texts; otherwise the comparison after the
    // failed start would pass without anything being cleared.
    ASSERT_NE(c().Label2->text(), "G1,м3/час:");
    c().Button14->click();

    // A dangling link: com5 exists as a name, but its target does not, and the status has to end
    // with that target's path.
    ASSERT_TRUE(
        QFile::link(prefix.path() + "/no-such-adapter", prefix.path() + "/dosdevices/com5"));
    c().ComboBox1->setEditText("5");
    c().Button13->click();
    window->Timer1Timer();

    const struct {
        QLabel* label;
        const char* firstRun;
    } values[] = {{c().Label2, "G1,м3/час:"},
                  {c().Label9, "V4,м3:"},
                  {c().Label10, "B1,ч:"},
                  {c().Label42, "Tс,ч:"},
                  {c().Label40, "Дата: 2007-12-31"},
                  {c().Label41, "Время:  12:34:56"}};
    for (const auto& value : values)
        EXPECT_EQ(value.label->text(), value.firstRun) << value.label->objectName().toStdString();
    // The tool tip must hold the message whole, whatever room the panel has.
    const QString whole = c().statusPanels[3]->toolTip();
    EXPECT_EQ(whole, c().Label52->text());
    EXPECT_TRUE(whole.startsWith("COM5: устройства нет")) << whole.toStdString();
    EXPECT_TRUE(whole.endsWith(prefix.path() + "/no-such-adapter")) << whole.toStdString();

    simulator->clearLog();
    c().Button12->click();
    EXPECT_EQ(simulator->requestCount(), 0);
    // Exactly one error, from the report button: the failed start itself put nothing in this list.
    ASSERT_EQ(errors.size(), 1);
    const QString message = errors.front();
    EXPECT_TRUE(message.startsWith("Файлы отчетов не открыты")) << message.toStdString();
    // The message must carry nothing of the earlier connection, such as the number 812.
    for (const char* stale : {"812", "c:\\", "File not open"})
        EXPECT_FALSE(message.contains(stale)) << stale;
    EXPECT_EQ(c().Label52->text(), "Файлы отчетов не открыты: сначала нажмите Старт");
}

} // namespace
