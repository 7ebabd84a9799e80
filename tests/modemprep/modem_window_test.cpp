// The window against the simulated GSM modem on a pseudo-terminal linked as COM1.

#include "modemprep/mscomm.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using modemtest::pumpFor;
using modemtest::pumpUntil;
using modemtest::toBytes;

namespace {

// Adds nothing to the fixture and just gives the suite its name; the form, the modem, the error
// log and the helpers used below are inherited.
class ModemWindowTest : public modemtest::ModemWindowFixture {};

TEST_F(ModemWindowTest, OpenWithoutChoosingFromTheListOpensPort1) {
    // Guards the premise: with an item already chosen, the test would no longer show that port 1
    // is the default.
    ASSERT_EQ(form->ComboBox1->currentIndex(), -1);
    click("Button24");
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();
    ASSERT_TRUE(form->MSComm1->portOpen());
    EXPECT_EQ(form->MSComm1->commPort(), 1);
    EXPECT_EQ(form->MSComm1->settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_TRUE(form->MSComm1->rtsEnable());

    click("Button2");
    // 5 is the length of "AT&F\r", the number of bytes expected on the line.
    EXPECT_EQ(lineAfter(5), QByteArray("AT&F\r"));
}

TEST_F(ModemWindowTest, EachStepSendsItsFieldTextAndCrOnly) {
    // Ties a button to the field it reads and to the exact bytes expected. The bytes are spelled
    // out rather than built from the field, so a changed default text fails here too.
    struct Step {
        const char* button;
        const char* field;
        const char* bytes;
    };
    const Step steps[] = {
        {"Button2", "Edit3", "AT&F\r"},          {"Button3", "Edit4", "ATL1\r"},
        {"Button4", "Edit5", "ATE0\r"},          {"Button5", "Edit6", "ATV1\r"},
        {"Button6", "Edit7", "AT&D0\r"},         {"Button7", "Edit8", "ATX4\r"},
        {"Button8", "Edit9", "ATS7=60\r"},       {"Button9", "Edit10", "ATS10=90\r"},
        {"Button10", "Edit11", "AT+IPR=9600\r"}, {"Button11", "Edit12", "AT\\Q3\r"},
        {"Button12", "Edit13", "AT&W\r"},        {"Button23", "Edit2", "AT&F\r"},
        {"Button13", "Edit14", "AT&D0\r"},       {"Button14", "Edit15", "ATE0\r"},
        {"Button15", "Edit16", "ATX0\r"},        {"Button16", "Edit17", "ATS0=2\r"},
        {"Button17", "Edit18", "ATS7=60\r"},     {"Button18", "Edit19", "AT+IPR=9600\r"},
        {"Button19", "Edit20", "AT\\Q0\r"},      {"Button20", "Edit21", "ATV0\r"},
        {"Button21", "Edit22", "ATE0\r"},        {"Button22", "Edit23", "AT&W\r"},
    };
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        // The modem's log grows from one command to the next, so it is emptied before each press
        // to leave the bytes of this step alone.
        modem.clearLog();
        click(step.button);
        const QByteArray expected(step.bytes);
        EXPECT_EQ(lineAfter(expected.size()), expected);
        const QString fieldText =
            form->findChild<QLineEdit*>(QString::fromLatin1(step.field))->text();
        // The monitor keeps the earlier steps, so only its end is compared.
        EXPECT_TRUE(monitor().endsWith(fieldText + u'\n')) << monitor().toStdString();
    }
    // 22 steps give 22 breaks. An answer polled into the monitor during the loop would raise the
    // count, so this also requires that the steps alone wrote to it.
    EXPECT_EQ(monitor().count(u'\n'), 22);
}

TEST_F(ModemWindowTest, MonitorLineIsTheCommandAsTypedAndTheLineCarriesItsCp1251Bytes) {
    click("Button24");
    form->Edit13->setText(QStringLiteral("AT+CPBW=1,\"Узел №1\""));
    click("Button12");
    // The text takes 20 bytes with the CR, as Cp1251 uses one byte for each Cyrillic letter and
    // for "№". The literal is split before the 1 because a hex escape takes in every hex digit
    // that follows and would read \xB91.
    EXPECT_EQ(lineAfter(20), QByteArray("AT+CPBW=1,\"\xD3\xE7\xE5\xEB \xB9"
                                        "1\"\r"));
    EXPECT_EQ(monitor(), QStringLiteral("AT+CPBW=1,\"Узел №1\"\n"));
}

TEST_F(ModemWindowTest, EmptyFieldSendsCrAloneAndAddsAnEmptyMonitorLine) {
    click("Button24");
    form->Edit3->clear();
    click("Button2");
    EXPECT_EQ(lineAfter(1), QByteArray("\r"));
    EXPECT_EQ(monitor(), QStringLiteral("\n"));

    // The empty line stays a line of its own when the next one comes.
    click("Button3");
    // The log was not cleared in between, so 6 bytes are expected: the lone CR of the first press
    // and the 5 of "ATL1\r".
    EXPECT_EQ(lineAfter(6), QByteArray("\rATL1\r"));
    EXPECT_EQ(monitor(), QStringLiteral("\nATL1\n"));
}

TEST_F(ModemWindowTest, AnswersWithinOnePollPeriodComeOutAsOneEntryExactlyAsReceived) {
    click("Button24");
    click("Button4"); // ATE0: echoed, since echo is still on when it arrives
    click("Button5"); // ATV1
    // ATE0 comes back as an echo followed by its OK. ATV1 has no echo, as echo is off by then, and
    // adds just "\r\nOK\r\n". That makes 5 + 6 + 6 = 17 bytes.
    const QByteArray answers("ATE0\r\r\nOK\r\n\r\nOK\r\n");
    ASSERT_TRUE(pumpUntil([&] { return form->MSComm1->inBufferCount() >= answers.size(); }));
    // Gives surplus bytes time to arrive, so the exact comparison that follows would notice them.
    pumpFor(30);
    ASSERT_EQ(toBytes(modem.sentBytes()), answers);

    // Calling the handler directly fixes the moment of the poll, so both answers are taken
    // together without waiting for the timer.
    form->Timer1Timer();
    // Each CR LF and the lone CR after the echo become one break, and the entry adds a final
    // break, hence the two at the end.
    EXPECT_EQ(monitor(), QStringLiteral("ATE0\nATV1\n"
                                        "ATE0\n\nOK\n\nOK\n\n"));
    EXPECT_EQ(form->MSComm1->inBufferCount(), 0);

    // Nothing waiting: the poll adds nothing.
    const QString before = monitor();
    form->Timer1Timer();
    EXPECT_EQ(monitor(), before);

    // An answer after the poll is an entry of its own.
    form->Edit13->setText(QStringLiteral("ATV0"));
    click("Button12");
    // The numeric answer is the two bytes "0\r". It shows as "0" with two breaks, one from the CR
    // and one that ends the entry.
    ASSERT_TRUE(pumpUntil([&] { return form->MSComm1->inBufferCount() >= 2; }));
    form->Timer1Timer();
    EXPECT_EQ(monitor(), before + QStringLiteral("ATV0\n0\n\n"));
    EXPECT_TRUE(errors.messages().isEmpty());
}

TEST_F(ModemWindowTest, PortThatCannotBeOpenedShowsTheErrorAndAnotherNumberCanBeTried) {
    struct Case {
        // The list index counted from 0, so the port number is item + 1.
        int item;
        const char* port;
        bool dangling; // a link to a device that is not there, else no link at all
    };
    const Case cases[] = {{1, "COM2", true}, {8, "COM9", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const QString link = prefix.filePath(QStringLiteral("dosdevices/com%1").arg(c.item + 1));
        // The two cases fail differently: COM2 has a link that leads nowhere, while COM9 has no
        // link and depends on the machine's own serial device. Those devices count from 0, so the
        // index 8 names ttyS8 directly.
        if (c.dangling) {
            ASSERT_TRUE(QFile::link(prefix.filePath(QStringLiteral("no-such-device")), link));
        } else if (QFileInfo::exists(QStringLiteral("/dev/ttyS%1").arg(c.item))) {
            continue; // this machine has the device the port falls back to
        }
        // Both cases share one window and one error log, so messages are counted from here rather
        // than from zero.
        const qsizetype shown = errors.messages().size();
        chooseItem(c.item);
        click("Button24");
        ASSERT_EQ(errors.messages().size(), shown + 1);
        EXPECT_TRUE(errors.messages().last().contains(QString::fromLatin1(c.port)))
            << errors.messages().last().toStdString();
        EXPECT_FALSE(form->MSComm1->portOpen());

        // Sending needs an open port, and the poll finds nothing, without a complaint.
        click("Button2");
        // One message came from the failed open and one from the failed send. The poll that
        // follows must add none, or a closed port would complain at every tick of the timer.
        EXPECT_EQ(errors.messages().size(), shown + 2);
        form->Timer1Timer();
        EXPECT_EQ(errors.messages().size(), shown + 2);
        EXPECT_TRUE(monitor().isEmpty());
    }

    // The same window must recover after the failures: item 0 is COM1, where the simulated modem
    // is linked.
    chooseItem(0);
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    click("Button2");
    EXPECT_EQ(lineAfter(5), QByteArray("AT&F\r"));
}

TEST_F(ModemWindowTest, StepWhileThePortIsClosedShowsTheErrorAndAddsNoMonitorLine) {
    click("Button2");
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(errors.messages().first().contains(QStringLiteral("COM1")));
    EXPECT_TRUE(errors.messages().first().contains(QStringLiteral("not open")));
    EXPECT_TRUE(monitor().isEmpty());
    form->Timer1Timer();
    EXPECT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(monitor().isEmpty());
    // Gives a byte sent by mistake time to reach the modem; checked at once, the line could look
    // empty too early.
    pumpFor(50);
    EXPECT_TRUE(line().isEmpty());
}

TEST_F(ModemWindowTest, SecondOpenReopensWithThePortInForceAndTypedTextChoosesNoPort) {
    vq530sim::Simulator secondModem(vq530sim::SimulatorOptions{.modemMode = true});
    // A second modem behind COM2 makes it possible to tell from the bytes received which port the
    // window really uses.
    secondModem.linkAsCom(prefix.path().toStdString(), 2);
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());

    chooseItem(1);
    // The first port is still open at this point, so this press has to give it up and open the
    // newly chosen one.
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    EXPECT_EQ(form->MSComm1->commPort(), 2);

    // Typing into the box leaves no item chosen; the port in force stays.
    QLineEdit* boxText = form->ComboBox1->lineEdit();
    boxText->selectAll();
    // The key event goes straight to the edit field, so no keyboard focus is needed. As all text
    // is selected, the digit replaces it.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QCoreApplication::sendEvent(boxText, &key);
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("1"));
    // The typed "1" equals the text of the first item, yet chooses nothing. The next press must
    // therefore reopen COM2, not COM1.
    EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();

    click("Button2");
    // The result of the wait is not used; if the bytes don't come, the comparison below fails and
    // shows what did arrive.
    pumpUntil([&] { return secondModem.receivedBytes().size() >= 5; });
    pumpFor(30);
    EXPECT_EQ(toBytes(secondModem.receivedBytes()), QByteArray("AT&F\r"));
    EXPECT_TRUE(line().isEmpty());

    // COM1 was given up: it opens again.
    chooseItem(0);
    click("Button24");
    EXPECT_TRUE(form->MSComm1->portOpen());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();
}

TEST_F(ModemWindowTest, LostLineClosesThePortAndIsReportedOnce) {
    click("Button24");
    ASSERT_TRUE(form->MSComm1->portOpen());
    modem.unplug();
    ASSERT_TRUE(pumpUntil([&] { return !form->MSComm1->portOpen(); }));
    // Leaves room for a second report of the same loss before the messages are counted.
    pumpFor(100);
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(errors.messages().first().contains(QStringLiteral("COM1")));
    form->Timer1Timer();
    EXPECT_EQ(errors.messages().size(), 1);
}

} // namespace
