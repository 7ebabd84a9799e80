// "Все шаги" against the simulated GSM modem: the column's steps one after another, each on
// the modem's OK, stopping at the first other answer.

#include "modemprep/form1.h"
#include "modemprep/form1_steps.h"
#include "modemprep/mscomm.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using modemtest::pumpFor;
using modemtest::pumpUntil;
using modemtest::toBytes;

namespace {

// The monitor entry of an answer: the modem's CR LF and lone CR each break the line.
const QString kEchoOk = QStringLiteral("\n\nOK\n\n"); // after the echo of the command
const QString kOk = QStringLiteral("\nOK\n\n");
const QString kZero = QStringLiteral("0\n\n");

struct Step {
    const char* command;
    QString answer; // as the monitor shows it, after the command's own line
};

QString monitorOf(const std::vector<Step>& steps) {
    QString text;
    for (const Step& step : steps) {
        const QString command = QString::fromLatin1(step.command);
        text += command + u'\n' + (step.answer == kEchoOk ? command + kEchoOk : step.answer);
    }
    return text;
}

std::vector<std::string> commandsOf(const std::vector<Step>& steps) {
    std::vector<std::string> commands;
    for (const Step& step : steps)
        commands.emplace_back(step.command);
    return commands;
}

// A dial that the simulated modem refuses with ERROR after 50 ms.
constexpr vq530sim::SimulatorOptions kModem{
    .modemMode = true, .connectDelayMs = 50, .dialOutcome = vq530sim::DialOutcome::Error};

class AllStepsTest : public modemtest::ModemWindowFixture {
protected:
    AllStepsTest() : ModemWindowFixture(kModem) {}

    QList<QPushButton*> senders() const {
        QList<QPushButton*> buttons{form->Button24, form->Button25, form->Button26};
        for (const StepRow& row : stepRows())
            buttons.append(form.get()->*row.button);
        return buttons;
    }
    int enabledSenders() const {
        int enabled = 0;
        for (const QPushButton* button : senders())
            enabled += button->isEnabled() ? 1 : 0;
        return enabled;
    }
    // A modem fresh from the box on COM1 (its echo on), the port opened to it.
    vq530sim::Simulator& newModem() {
        form->MSComm1->setPortOpen(false); // before the old modem goes
        auto next = std::make_unique<vq530sim::Simulator>(kModem);
        next->linkAsCom(prefix.path().toStdString(), 1);
        fresh = std::move(next);
        click("Button24");
        EXPECT_TRUE(form->MSComm1->portOpen()) << errors.messages().join(u'\n').toStdString();
        return *fresh;
    }
    bool runEnds(int timeoutMs = 5000) {
        return pumpUntil([&] { return !form->allStepsRunning(); }, timeoutMs);
    }
    QLineEdit* field(bool meterModem, int step) const {
        for (const StepRow& row : stepRows()) {
            if (row.meterModem == meterModem && row.step == step)
                return form.get()->*row.field;
        }
        return nullptr;
    }

    std::unique_ptr<vq530sim::Simulator> fresh;
};

const std::vector<Step> kPcModem = {
    {"AT&F", kEchoOk},    {"ATL1", kEchoOk}, {"ATE0", kEchoOk}, {"ATV1", kOk},
    {"AT&D0", kOk},       {"ATX4", kOk},     {"ATS7=60", kOk},  {"ATS10=90", kOk},
    {"AT+IPR=9600", kOk}, {"AT\\Q3", kOk},   {"AT&W", kOk},
};
const std::vector<Step> kMeterModem = {
    {"AT&F", kEchoOk}, {"AT&D0", kEchoOk}, {"ATE0", kEchoOk},    {"ATX0", kOk},
    {"ATS0=2", kOk},   {"ATS7=60", kOk},   {"AT+IPR=9600", kOk}, {"AT\\Q0", kOk},
    {"ATV0", kZero},   {"ATE0", kZero},    {"AT&W", kZero},
};

TEST_F(AllStepsTest, AGoodModemGetsEveryStepOfTheColumnInTurn) {
    struct Column {
        const char* button;
        const std::vector<Step>* steps;
    };
    const Column columns[] = {{"Button25", &kPcModem}, {"Button26", &kMeterModem}};
    // The window's own poll runs, much faster than its user's: it must leave the answers to
    // the run, or they would come out split and the run would miss its OK.
    form->Timer1->start(5);
    const int allSenders = static_cast<int>(senders().size());
    ASSERT_EQ(allSenders, 25);
    for (const Column& column : columns) {
        SCOPED_TRACE(column.button);
        vq530sim::Simulator& modem = newModem();
        form->Memo1->clear();
        click(column.button);
        ASSERT_TRUE(form->allStepsRunning());
        EXPECT_EQ(enabledSenders(), 0);
        // The fields stay open for the next run; this one has taken its commands.
        EXPECT_TRUE(form->Edit3->isEnabled());
        ASSERT_TRUE(runEnds());
        EXPECT_EQ(modem.modemCommands(), commandsOf(*column.steps));
        EXPECT_EQ(form->Memo1->toPlainText(), monitorOf(*column.steps));
        EXPECT_EQ(enabledSenders(), allSenders);
        // Nothing more goes out after the last step.
        pumpFor(100);
        EXPECT_EQ(modem.modemCommands().size(), column.steps->size());
    }
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();
}

TEST_F(AllStepsTest, TheRunStopsAtTheFirstStepNotAnsweredOk) {
    struct Case {
        const char* name;
        bool meterModem;
        int step;            // the step given the failing command
        const char* command; // what goes into its field
        QString answer;      // its monitor entry
        int waitMs;          // the run's answer wait
    };
    const Case cases[] = {
        {"ERROR in words", false, 5, "ATD5551234", QStringLiteral("\nERROR\n\n"), 5000},
        {"ERROR as a digit after ATV0", true, 10, "ATD5551234", QStringLiteral("4\n\n"), 5000},
        {"NO CARRIER", false, 11, "ATO", QStringLiteral("\nNO CARRIER\n\n"), 5000},
        // No AT: the modem only echoes it, and the step's wait runs out.
        {"no answer", false, 2, "XYZ", QStringLiteral("XYZ\n\n"), 300},
        {"empty field, no answer at all", true, 4, "", QString(), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        form = std::make_unique<TForm1>();
        form->show();
        form->Timer1->stop();
        vq530sim::Simulator& modem = newModem();
        form->allStepsAnswerWaitMs = c.waitMs;
        field(c.meterModem, c.step)->setText(QString::fromLatin1(c.command));

        QElapsedTimer elapsed;
        elapsed.start();
        click(c.meterModem ? "Button26" : "Button25");
        ASSERT_TRUE(runEnds());
        if (c.waitMs < 1000) {
            EXPECT_GE(elapsed.elapsed(), c.waitMs);
        }
        std::vector<Step> sent(c.meterModem ? kMeterModem.begin() : kPcModem.begin(),
                               (c.meterModem ? kMeterModem.begin() : kPcModem.begin()) + c.step);
        sent.back() = Step{c.command, c.answer};
        EXPECT_EQ(modem.modemCommands(), commandsOf(sent));
        EXPECT_EQ(form->Memo1->toPlainText(), monitorOf(sent));
        EXPECT_EQ(enabledSenders(), 25);
        pumpFor(100);
        EXPECT_EQ(modem.modemCommands().size(), sent.size()) << "nothing after the failed step";
    }
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();
}

TEST_F(AllStepsTest, ARunTakesTheStepsAfterTheLastOneSentAndRetriesAFailedOne) {
    click("Button24");
    click("Button2");
    click("Button3");
    ASSERT_TRUE(pumpUntil([&] { return modem.modemCommands().size() == 2; }));
    pumpFor(50);
    modem.clearLog();
    form->Edit7->setText(QStringLiteral("ATO")); // step 5: NO CARRIER

    click("Button25");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(modem.modemCommands(), (std::vector<std::string>{"ATE0", "ATV1", "ATO"}));
    // The answers of the steps before the run came out first, as the poll would show them.
    EXPECT_TRUE(form->Memo1->toPlainText().startsWith(
        QStringLiteral("AT&F\nATL1\nAT&F\n\nOK\nATL1\n\nOK\n\nATE0\n")))
        << form->Memo1->toPlainText().toStdString();

    // The failed step is the next one; the other column has its own place.
    form->Edit7->setText(QStringLiteral("AT&D0"));
    modem.clearLog();
    click("Button25");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(modem.modemCommands(),
              (std::vector<std::string>{"AT&D0", "ATX4", "ATS7=60", "ATS10=90", "AT+IPR=9600",
                                        "AT\\Q3", "AT&W"}));

    // After the last step a run is the whole column again.
    modem.clearLog();
    click("Button25");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(modem.modemCommands(), commandsOf(kPcModem));
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join(u'\n').toStdString();
}

TEST_F(AllStepsTest, ALostLineOrAClosedWindowEndsTheRunAndGivesTheButtonsBack) {
    click("Button24");
    form->allStepsAnswerWaitMs = 60000;
    form->Edit5->setText(QStringLiteral("XYZ")); // step 3 waits for an answer that never comes
    click("Button25");
    ASSERT_TRUE(pumpUntil([&] { return modem.modemCommands().size() == 3; }));
    pumpFor(50);
    ASSERT_TRUE(form->allStepsRunning());
    form->close();
    EXPECT_FALSE(form->allStepsRunning());
    EXPECT_EQ(enabledSenders(), 25);
    pumpFor(100);
    EXPECT_EQ(modem.modemCommands().size(), 3u);

    form->show();
    modem.clearLog();
    click("Button25"); // from step 3, which never got its answer
    ASSERT_TRUE(pumpUntil([&] { return modem.modemCommands().size() == 1; }));
    EXPECT_EQ(modem.modemCommands().front(), "XYZ");
    ASSERT_TRUE(form->allStepsRunning());
    QElapsedTimer elapsed;
    elapsed.start();
    modem.unplug();
    ASSERT_TRUE(runEnds(3000));
    EXPECT_LT(elapsed.elapsed(), 3000);
    EXPECT_FALSE(form->MSComm1->portOpen());
    EXPECT_EQ(enabledSenders(), 25);
    pumpFor(100);
    ASSERT_EQ(errors.messages().size(), 1) << errors.messages().join(u'\n').toStdString();
    EXPECT_TRUE(errors.messages().first().contains(QStringLiteral("COM1")));
}

TEST_F(AllStepsTest, APortThatIsNotOpenShowsTheErrorOnceAndStartsNoRun) {
    click("Button26");
    EXPECT_FALSE(form->allStepsRunning());
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(errors.messages().first().contains(QStringLiteral("not open")));
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(enabledSenders(), 25);
    pumpFor(100);
    EXPECT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(line().isEmpty());
}

} // namespace
