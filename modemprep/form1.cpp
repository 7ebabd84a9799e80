#include "modemprep/form1.h"

#include "modemprep/form1_steps.h"
#include "modemprep/memo_lines.h"
#include "modemprep/modem_answer.h"
#include "modemprep/mscomm.h"
#include "modemprep/remembered_port.h"
#include "platform/error_box.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// The window's place and size, frame and title bar included.
constexpr QRect kOuterGeometry(192, 218, 944, 506);
// Until the window system tells its own, the frame is taken to be that of a sizeable window
// with a standard title bar.
constexpr QMargins kAssumedFrame(4, 23, 4, 4);
// How often a run of "Все шаги" looks for the modem's answer.
constexpr int kRunPollMs = 20;

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    createControls();
    restorePort();
    runPoll = new QTimer(this);
    runPoll->setInterval(kRunPollMs);
    connectHandlers();
    fittedFrame = kAssumedFrame;
    move(kOuterGeometry.topLeft());
    resize(kOuterGeometry.size().shrunkBy(kAssumedFrame));
    Timer1->start();
}

TForm1::~TForm1() = default;

void TForm1::connectHandlers() {
    const auto guard = [this](void (TForm1::*handler)()) {
        return [this, handler] {
            platform::guarded(this, [this, handler] { (this->*handler)(); });
        };
    };
    connect(Button24, &QPushButton::clicked, this, guard(&TForm1::Button24Click));
    for (const StepRow& row : stepRows())
        connect(this->*row.button, &QPushButton::clicked, this, guard(row.click));
    connect(Button25, &QPushButton::clicked, this, guard(&TForm1::Button25Click));
    connect(Button26, &QPushButton::clicked, this, guard(&TForm1::Button26Click));
    connect(Timer1, &QTimer::timeout, this, guard(&TForm1::Timer1Timer));
    connect(runPoll, &QTimer::timeout, this, guard(&TForm1::checkRunAnswer));
    // The loss is noticed inside the port's own signal; the box waits until that has returned.
    connect(
        MSComm1, &TMSComm::lineLost, this,
        [this](const QString& message) { platform::showErrorBox(this, message); },
        Qt::QueuedConnection);
}

// The frame is known only once the window is shown, and may change when the window system
// decorates it late; the client area follows so that the outer size stays as designed.
void TForm1::keepOuterSize() {
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    if (frame == fittedFrame)
        return;
    fittedFrame = frame;
    resize(kOuterGeometry.size().shrunkBy(frame));
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    keepOuterSize();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isVisible())
        keepOuterSize();
}

void TForm1::closeEvent(QCloseEvent* event) {
    endRun();
    QWidget::closeEvent(event);
}

// A stored number that the list does not offer is ignored: the box starts as at a first run.
void TForm1::restorePort() {
    const int item = ComboBox1->findText(modemprep::rememberedPort(), Qt::MatchExactly);
    if (item >= 0)
        ComboBox1->setCurrentIndex(item);
}

void TForm1::Button24Click() {
    const int selected = ComboBox1->currentIndex();
    if (selected >= 0)
        MSComm1->setCommPort(static_cast<qint16>(selected + 1));
    MSComm1->setInputLen(0);
    MSComm1->setRThreshold(0);
    MSComm1->setSThreshold(0);
    MSComm1->setInputMode(TMSComm::InputMode::Text);
    MSComm1->setInBufferSize(1024);
    MSComm1->setOutBufferSize(1024);
    MSComm1->setNullDiscard(false);
    MSComm1->setSettings(QStringLiteral("9600,N,8,1"));
    MSComm1->setPortOpen(true);
    // Remembered once it has opened, so that a number that failed is not offered next time.
    if (selected >= 0)
        modemprep::rememberPort(ComboBox1->itemText(selected));
    MSComm1->setRTSEnable(true);
}

void TForm1::SendStep(QLineEdit* field) {
    MSComm1->setOutput(field->text() + u'\r');
    modemprep::addMemoLine(*Memo1, field->text());
    for (const StepRow& row : stepRows()) {
        if (this->*row.field == field)
            nextStep[row.meterModem ? 1 : 0] = row.step;
    }
}

void TForm1::Timer1Timer() {
    // A run of "Все шаги" takes the answers itself and shows them.
    if (run)
        return;
    if (MSComm1->inBufferCount() > 0)
        modemprep::addMemoLine(*Memo1, MSComm1->input().toString());
}

void TForm1::Button2Click() {
    SendStep(Edit3);
}
void TForm1::Button3Click() {
    SendStep(Edit4);
}
void TForm1::Button4Click() {
    SendStep(Edit5);
}
void TForm1::Button5Click() {
    SendStep(Edit6);
}
void TForm1::Button6Click() {
    SendStep(Edit7);
}
void TForm1::Button7Click() {
    SendStep(Edit8);
}
void TForm1::Button8Click() {
    SendStep(Edit9);
}
void TForm1::Button9Click() {
    SendStep(Edit10);
}
void TForm1::Button10Click() {
    SendStep(Edit11);
}
void TForm1::Button11Click() {
    SendStep(Edit12);
}
void TForm1::Button12Click() {
    SendStep(Edit13);
}
void TForm1::Button13Click() {
    SendStep(Edit14);
}
void TForm1::Button14Click() {
    SendStep(Edit15);
}
void TForm1::Button15Click() {
    SendStep(Edit16);
}
void TForm1::Button16Click() {
    SendStep(Edit17);
}
void TForm1::Button17Click() {
    SendStep(Edit18);
}
void TForm1::Button18Click() {
    SendStep(Edit19);
}
void TForm1::Button19Click() {
    SendStep(Edit20);
}
void TForm1::Button20Click() {
    SendStep(Edit21);
}
void TForm1::Button21Click() {
    SendStep(Edit22);
}
void TForm1::Button22Click() {
    SendStep(Edit23);
}
void TForm1::Button23Click() {
    SendStep(Edit2);
}

void TForm1::Button25Click() {
    runAllSteps(0);
}
void TForm1::Button26Click() {
    runAllSteps(1);
}

void TForm1::runAllSteps(int column) {
    if (run)
        return;
    // What came before the run belongs to earlier steps: it goes to the monitor as the poll
    // would show it.
    Timer1Timer();
    AllStepsRun started{column, {}, nextStep[column] > 10 ? 0 : nextStep[column], {}, {}, {}};
    for (const StepRow& row : stepRows()) {
        if (row.meterModem == (column == 1))
            started.commands.append((this->*row.field)->text());
    }
    QList<QPushButton*> senders{Button24, Button25, Button26};
    for (const StepRow& row : stepRows())
        senders.append(this->*row.button);
    for (QPushButton* button : senders) {
        if (button->isEnabled()) {
            button->setEnabled(false);
            started.heldBack.append(button);
        }
    }
    run = std::move(started);
    sendRunStep();
}

// A step that cannot be sent ends the run; the error goes on to the error box.
void TForm1::sendRunStep() {
    try {
        const QString command = run->commands.at(run->step);
        MSComm1->setOutput(command + u'\r');
        modemprep::addMemoLine(*Memo1, command);
    } catch (...) {
        endRun();
        throw;
    }
    run->answer.clear();
    run->deadline = QDeadlineTimer(allStepsAnswerWaitMs);
    runPoll->start();
}

void TForm1::checkRunAnswer() {
    if (!run)
        return;
    // The lost line has been reported by the port's own signal.
    if (!MSComm1->portOpen()) {
        if (!run->answer.isEmpty())
            modemprep::addMemoLine(*Memo1, run->answer);
        endRun();
        return;
    }
    if (MSComm1->inBufferCount() > 0)
        run->answer += MSComm1->input().toString();
    const modemprep::AnswerVerdict verdict =
        modemprep::judgeAnswer(run->answer, run->commands.at(run->step));
    if (verdict == modemprep::AnswerVerdict::Pending && !run->deadline.hasExpired())
        return;
    if (!run->answer.isEmpty())
        modemprep::addMemoLine(*Memo1, run->answer);
    if (verdict != modemprep::AnswerVerdict::Ok) {
        nextStep[run->column] = run->step;
        endRun();
        return;
    }
    nextStep[run->column] = ++run->step;
    if (run->step == static_cast<int>(run->commands.size()))
        endRun();
    else
        sendRunStep();
}

void TForm1::endRun() {
    if (!run)
        return;
    runPoll->stop();
    for (QPushButton* button : run->heldBack)
        button->setEnabled(true);
    run.reset();
}
