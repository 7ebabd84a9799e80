#include "gsm_call_fixture.h"

#include <QKeyEvent>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

class GsmCallE2E : public GsmCallFixture {
protected:
    // The call's timers at a fraction of their real 35 s and 5 s; the real delays run in a
    // suite of their own.
    void shortenCallTimers() {
        c().Timer2->setInterval(600);
        c().Timer3->setInterval(400);
    }
    void pressKey(QWidget* target, Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
};

TEST_F(GsmCallE2E, TheNodeBoxListsTheNodesAndPutsTheirPhoneEntriesIntoThePhoneField) {
    QComboBox* box = c().ComboBox3;
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QString::fromUtf8("Котельная №1"));
    EXPECT_EQ(box->itemText(1), QString::fromUtf8("ЦТП-2"));
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->currentText(), "Узел учета");
    EXPECT_EQ(c().Edit1->text(), "+79000000000");

    box->setCurrentIndex(1); // a choice from the list
    EXPECT_EQ(c().Edit1->text(), "ATD+79007654321");
    pressKey(box, Qt::Key_Up); // the arrow key on the closed box
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(c().Edit1->text(), nodeOnePhone);
    box->setEditText("Котельная"); // a hand edit selects no node
    EXPECT_EQ(c().Edit1->text(), "");
}

TEST_F(GsmCallE2E, AWholeCallDialsStartsTheConnectionOverItAndHangsUp) {
    shortenCallTimers();
    runWholeCall();
}

TEST_F(GsmCallE2E, ASecondPressSendsAgainButDoesNotRestartItsTimer) {
    shortenCallTimers();
    c().Timer2->setInterval(3000);
    c().Timer3->setInterval(3000);
    startCallConnection();
    c().Button7->click();
    ASSERT_TRUE(runUntil([&] { return c().Timer2->remainingTime() < 2500; }, 3000));
    c().Button7->click();
    EXPECT_LT(c().Timer2->remainingTime(), 2500);
    const Bytes dial = bytesOf(std::string(nodeOnePhone) + "\r");
    EXPECT_EQ(std::count(line.sends.begin(), line.sends.end(), dial), 2);

    c().Timer2->stop();
    c().Button8->setEnabled(true);
    c().Button8->click();
    ASSERT_TRUE(runUntil([&] { return c().Timer3->remainingTime() < 2500; }, 3000));
    c().Button8->click();
    EXPECT_LT(c().Timer3->remainingTime(), 2500);
    EXPECT_EQ(std::count(line.sends.begin(), line.sends.end(), bytesOf("+++")), 2);
}

TEST_F(GsmCallE2E, StopStopsNeitherTimerAndTheLateConnectionStartMeetsAClosedPort) {
    shortenCallTimers();
    startCallConnection();
    c().Button7->click();
    c().Button14->click();
    EXPECT_TRUE(c().Timer2->isActive());

    // Timer2 fires on the closed port: every request fails at once, no file is named after
    // whatever the reply buffer held, and the window stays usable.
    ASSERT_TRUE(runUntil([&] { return c().Button8->isEnabled(); }, 5000));
    EXPECT_EQ(simulator->requestCount(), 0);
    EXPECT_TRUE(reportFiles().isEmpty());
    EXPECT_EQ(window->state.reports.ReportFilesOpen, 0);
    EXPECT_EQ(window->state.link.LinkFailed, 1);

    // The escape just before a Stop: the hang-up is still sent when Timer3 fires.
    c().Button8->click();
    EXPECT_TRUE(c().Timer3->isActive());
    ASSERT_TRUE(runUntil([&] { return !c().Timer3->isActive(); }, 5000));
    EXPECT_EQ(line.sends.back(), bytesOf("ATH\r"));
    EXPECT_EQ(c().Label47->text(), "Завершено");

    // The call that the modem still holds carries a new connection.
    c().CheckBox2->setChecked(false);
    c().Button13->click();
    EXPECT_EQ(simulator->requestCount(), 6);
    EXPECT_EQ(reportFiles().size(), 4);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// "Разорвать связь" and then Stop at once, as one ends a session: the escape has put the modem
// in command mode with the call still up, and only the hang-up 5 s later ends it. Stop must not
// close the port before that hang-up has gone out, and closes it right after.
TEST_F(GsmCallE2E, StopRightAfterTheEscapeStillHangsUpAndThenClosesThePort) {
    shortenCallTimers();
    startCallConnection();
    c().Button7->click();
    ASSERT_TRUE(runUntil([&] { return c().Button8->isEnabled(); }, 10000));
    ASSERT_EQ(reportFiles().size(), 4);

    const std::size_t callsBefore = line.calls.size();
    c().Button8->click();
    c().Button14->click();
    EXPECT_TRUE(c().Button13->isEnabled());
    EXPECT_EQ(window->state.reports.ReportFilesOpen, 0);
    ASSERT_TRUE(runUntil([&] { return c().Label47->text() == "Завершено"; }, 5000));
    EXPECT_TRUE(simulator->waitForModemCommandCount(3, std::chrono::seconds(2)))
        << "the hang-up did not reach the modem";
    EXPECT_EQ(simulator->modemCommands(), (std::vector<std::string>{nodeOnePhone, "+++", "ATH"}));
    EXPECT_EQ(std::vector<std::string>(line.calls.begin() + static_cast<long>(callsBefore),
                                       line.calls.end()),
              std::vector<std::string>{"close 3"});

    // A Start in those 5 s takes the port over as usual: nothing of the Stop closes it later.
    c().Button8->click();
    c().Button14->click();
    c().Button13->click(); // "gsm" still ticked: the port is opened, nothing is read
    ASSERT_TRUE(runUntil([&] { return c().Label47->text() == "Завершено"; }, 5000));
    EXPECT_EQ(line.calls.back().rfind("open 3", 0), 0u) << line.calls.back();
    EXPECT_EQ(line.sends.back(), bytesOf("ATH\r"));

    // A Start on another port in those 5 s, on a new call: the port of the call is closed then,
    // as Stop would have closed it, and is not left open behind the new connection.
    c().Button7->click();
    ASSERT_TRUE(runUntil([&] { return c().Button8->isEnabled(); }, 10000));
    c().Button8->click();
    c().Button14->click();
    const std::size_t callsBeforeStart = line.calls.size();
    c().ComboBox1->setEditText("1");
    c().Button13->click();
    ASSERT_TRUE(runUntil([&] { return !c().Timer3->isActive(); }, 5000));
    const std::vector<std::string> startCalls(
        line.calls.begin() + static_cast<long>(callsBeforeStart), line.calls.end());
    ASSERT_FALSE(startCalls.empty());
    EXPECT_EQ(startCalls.front(), "close 3");
    EXPECT_EQ(std::count(startCalls.begin(), startCalls.end(), std::string("close 3")), 1);
    EXPECT_EQ(startCalls.back().rfind("open 1", 0), 0u) << startCalls.back();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The readings of a call belong to the node that was dialled, not to whatever the node box
// shows when they are read: the engineer may pick the next node while still on this call.
// The escape alone leaves the call standing, also when the window is closed right after it:
// the hang-up still goes out when it is due, and only then is the port closed.
TEST_F(GsmCallE2E, ClosingTheWindowRightAfterTheEscapeStillHangsUp) {
    shortenCallTimers();
    startCallConnection();
    c().Button7->click();
    ASSERT_TRUE(runUntil([&] { return c().Button8->isEnabled(); }, 10000));

    const auto escaped = std::chrono::steady_clock::now();
    c().Button8->click();
    window->close();
    EXPECT_TRUE(simulator->waitForModemCommandCount(3, std::chrono::seconds(2)))
        << "the hang-up did not reach the modem";
    EXPECT_EQ(simulator->modemCommands(), (std::vector<std::string>{nodeOnePhone, "+++", "ATH"}));
    if (simulator->modemCommands().size() == 3) {
        EXPECT_GE(simulator->modemCommandLog().back().time - escaped,
                  std::chrono::milliseconds(c().Timer3->interval()));
    }
    EXPECT_EQ(line.calls.back(), "close 3");
    EXPECT_FALSE(c().Timer3->isActive());
}

TEST_F(GsmCallE2E, TheReadingsStoreNamesTheNodeThatWasDialled) {
    const QString storeFile = qEnvironmentVariable("XDG_DATA_HOME") + "/vq530/readings.sqlite";
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(storeFile + suffix);
    // (number, name, phone) of the node of each of the window's reads, in order.
    const auto readNodes = [&] {
        QStringList nodes;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "call-node-check");
            db.setDatabaseName(storeFile);
            QSqlQuery q(db);
            if (db.open() && q.exec("select n.number, n.name, n.phone from reads r join nodes n "
                                    "on n.id = r.node_id order by r.id"))
                while (q.next())
                    nodes << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' +
                                 q.value(2).toString();
        }
        QSqlDatabase::removeDatabase("call-node-check");
        return nodes;
    };
    shortenCallTimers();
    startCallConnection();
    const QString nodeOne = QString::fromUtf8("1|Котельная №1|") + nodeOnePhone;
    struct Step {
        const char* what;
        std::function<void()> beforeTheDial;
        std::function<void()> beforeTheReport;
        QString node;
    };
    const Step steps[] = {
        {"node 1, then node 2 chosen for the next call", [] {},
         [&] { c().ComboBox3->setCurrentIndex(1); }, nodeOne},
        {"node 1 chosen again, a number typed by hand",
         [&] {
             c().ComboBox3->setCurrentIndex(0);
             c().Edit1->setText("ATD+79001112233");
         },
         [] {}, "0||"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int starts = window->state.reports.ConnectionCount;
        step.beforeTheDial();
        c().Button7->click();
        ASSERT_TRUE(runUntil(
            [&] {
                return window->state.reports.ConnectionCount == starts + 1 &&
                       !window->exchangeRunning();
            },
            10000));
        step.beforeTheReport();
        const QStringList before = readNodes();
        c().Button12->click(); // the monthly report
        const QStringList after = readNodes();
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after.back().toStdString(), step.node.toStdString());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A meter on a direct line; the call's timer fires in the middle of an hourly report.
class CallTimerDuringReportE2E : public WindowFixture {};

TEST_F(CallTimerDuringReportE2E, TheConnectionStartWaitsForTheRunningReport) {
    c().Button13->click(); // the connection start; the report files are open
    ASSERT_EQ(simulator->requestCount(), 6);
    c().Timer2->setInterval(0); // fires at the report's first message handling
    c().Button7->click();
    c().Button9->click(); // returns when the hourly report has ended
    const int afterReport = simulator->requestCount();
    EXPECT_GT(afterReport, 6 + 200);
    EXPECT_FALSE(c().Timer2->isActive());

    ASSERT_TRUE(runUntil([&] { return window->state.reports.ConnectionCount == 2; }, 10000));
    const auto frames = framesOnTheLine();
    ASSERT_EQ(static_cast<int>(frames.size()), afterReport + 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(frames[static_cast<std::size_t>(afterReport + i)],
                  requestFrame(1, 5, std::array<uint8_t, 6>{0, 3, 10, 20, 30, 40}[i]));
    // The report's block is whole: 46 lines, then nothing of the second start in between.
    QFile chas(arcFolder() + "/812D2024_05_17_12_30_chas.txt");
    ASSERT_TRUE(chas.open(QIODevice::ReadOnly));
    EXPECT_EQ(chas.readAll().count("\r\n"), 46);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
