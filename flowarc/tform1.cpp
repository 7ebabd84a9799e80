#include "flowarc/tform1.h"

#include "flowarc/report_opening.h"
#include "flowarc/trace_setting.h"
#include "meter/archives/daily_report.h"
#include "meter/archives/hourly_report.h"
#include "meter/archives/monthly_report.h"
#include "meter/archives/rate_dump.h"
#include "meter/gsm/call_control.h"
#include "meter/gsm/node_directory.h"
#include "meter/link/date_code.h"
#include "meter/link/reply_dump.h"
#include "meter/params/connection_start.h"
#include "meter/params/param_report.h"
#include "meter/readings/current_values.h"
#include "meter/readings/device_clock.h"
#include "meter/records/value_decoding.h"
#include "meter/records/value_flags.h"
#include "platform/error_box.h"
#include "platform/host_paths.h"
#include "platform/integer_text.h"
#include "platform/port_problem.h"
#include "platform/uart.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::array<std::uint32_t, 9> lineSpeeds = {600,   1200,  2400,  4800,  9600,
                                                     19200, 38400, 57600, 115200};

// Data bits 8, parity code 0, stop-bit code 0: "N,8,1".
constexpr std::uint8_t frameDataBits = 8;
constexpr std::uint8_t frameParity = 0;
constexpr std::uint8_t frameStopBits = 0;

// The item index as the original list reports it: -1 once the user has typed a text of
// their own, even when an item was selected before.
int selectedItemIndex(const QComboBox& box) {
    const int index = box.currentIndex();
    return index >= 0 && box.itemText(index) == box.currentText() ? index : -1;
}

bool askInABox(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("VQ530-4X АРХИВ"), question,
                    QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Считать"), QMessageBox::YesRole);
    box.setDefaultButton(box.addButton(QStringLiteral("Не считывать"), QMessageBox::NoRole));
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace

TForm1::TForm1(meterlink::SerialLine* line, std::function<QDateTime()> clock, QWidget* parent)
    : QWidget(parent),
      pcClock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); }),
      windowTrace(
          [this](QByteArrayView line) {
              return !traceFile || traceFile->write(line.data(), line.size()) == line.size();
          },
          pcClock) {
    createForm1Controls(this, c);
    setFixedSize(646, 545);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    state.link.line = line ? line : &uartLine;
    state.link.handleMessages = [] {
        QCoreApplication::processEvents();
    };
    // The window stays live while a serial wait runs: it paints and its timers tick between
    // the slices of the wait, with the meter commands held back.
    platform::setUartIdleHook([] { QCoreApplication::processEvents(); });
    // The call's delays are the modem's guard and the far end's set-up time: no early ticks.
    c.Timer2->setTimerType(Qt::PreciseTimer);
    c.Timer3->setTimerType(Qt::PreciseTimer);
    confirm = [this](const QString& question) {
        return askInABox(this, question);
    };
    for (QLabel* label :
         {c.Label2, c.Label3, c.Label4, c.Label5, c.Label6, c.Label7, c.Label8, c.Label9, c.Label10,
          c.Label11, c.Label12, c.Label13, c.Label42, c.Label40, c.Label41})
        firstRunValueTexts.push_back({label, label->text(), label->size()});
    connectHandlers();
    FormCreate();
    restoreLinkChoice();
    if (flowarc::traceSetting().enabled)
        recordExchange(true, false);
}

TForm1::~TForm1() {
    platform::setUartIdleHook({});
    // Report files still open are closed, so nothing written is lost when the program ends.
    try {
        params::closeReportFiles(state.reports);
    } catch (const std::exception&) {
    }
}

void TForm1::connectHandlers() {
    const auto onClick = [this](QPushButton* button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { platform::guarded(this, [&] { (this->*handler)(); }); });
    };
    onClick(c.Button1, &TForm1::Button1Click);
    onClick(c.Button2, &TForm1::Button2Click);
    onClick(c.Button3, &TForm1::Button3Click);
    onClick(c.Button4, &TForm1::Button4Click);
    onClick(c.Button5, &TForm1::Button5Click);
    onClick(c.Button6, &TForm1::Button6Click);
    onClick(c.Button7, &TForm1::Button7Click);
    onClick(c.Button8, &TForm1::Button8Click);
    onClick(c.Button9, &TForm1::Button9Click);
    onClick(c.Button10, &TForm1::Button10Click);
    onClick(c.Button11, &TForm1::Button11Click);
    onClick(c.Button12, &TForm1::Button12Click);
    onClick(c.Button13, &TForm1::Button13Click);
    onClick(c.Button14, &TForm1::Button14Click);
    onClick(c.Button15, &TForm1::Button15Click);
    connect(c.Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(c.Timer2, &QTimer::timeout, this,
            [this] { platform::guarded(this, [this] { Timer2Timer(); }); });
    connect(c.Timer3, &QTimer::timeout, this,
            [this] { platform::guarded(this, [this] { Timer3Timer(); }); });
    // A choice from the list (mouse or arrow keys) moves the index; a hand edit changes the
    // text. Both are a change of the node box.
    connect(c.ComboBox3, &QComboBox::currentIndexChanged, this, [this] { ComboBox3Change(); });
    connect(c.ComboBox3, &QComboBox::editTextChanged, this, [this] { ComboBox3Change(); });
    connect(c.DateTimePicker1, &QDateEdit::dateChanged, this, [this] { DateTimePicker1Change(); });
    connect(c.openReportFolder, &QAction::triggered, this, [this] { openReportFolder(); });
    connect(c.openReportInViewer, &QAction::triggered, this, [this] { openReportInViewer(); });
    connect(c.showWholeStatus, &QAction::triggered, this, [this] { showWholeStatus(); });
    connect(c.recordExchange, &QAction::triggered, this,
            [this](bool checked) { recordExchange(checked, true); });
}

void TForm1::FormCreate() {
    LoadNodeDirectory();
    const QDateTime now = pcClock();
    archives::selectDate(selected, now);
    c.DateTimePicker1->setDate(now.date());
    state.reports.ConnectionCount = 0;
    state.link.settings.replyLength = 11;
    state.link.settings.receiveWord = 200;
    state.reports.ReportFilesOpen = 0;
    // The reply views are fixed by the frame layout itself (value field at 5..8, byte at 3).
    state.link.line->open(1, 9600, frameDataBits, frameParity, frameStopBits);
    params::fillParamNames(state.ParamNames);
    meterlink::fillDecimalDivisors(state.DecimalDivisors);
}

void TForm1::FormClose() {
    state.link.line->close(state.link.settings.port);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A running operation ends after its current try; what it wrote stays written. With none
    // running, no request is left standing.
    if (exchangeRunning())
        state.link.stop.request();
    else
        state.link.stop.clear();
    state.link.abortReason = meterlink::AbortReason::WindowClosing;
    if (c.Timer3->isActive()) {
        // After the escape only the hang-up ends the call, and the modem takes it only once its
        // guard time is over: the window goes, the port stays open until the hang-up is sent.
        // No event is handled meanwhile, so nothing else can start.
        hide();
        QThread::msleep(static_cast<unsigned long>(std::max(0, c.Timer3->remainingTime())));
        platform::guarded(this, [this] { Timer3Timer(); });
    }
    FormClose();
    platform::guarded(this, [this] { params::closeReportFiles(state.reports); });
    event->accept();
}

void TForm1::Button13Click() {
    state.link.stats = {};
    state.link.echo.reset();
    // What the window knew of the previous meter does not carry into this connection.
    meterDate.reset();
    startedChoice.reset();
    latestReportPath.clear();
    statusNamesReport = false;
    c.reportButton->setVisible(false);
    c.openReportFolder->setEnabled(false);
    c.openReportInViewer->setEnabled(false);
    c.Timer1->start();
    c.Button14->setEnabled(true);
    c.Button7->setEnabled(true);
    c.Button13->setEnabled(false);
    state.link.settings.address =
        static_cast<std::uint8_t>(platform::toInteger(c.ComboBox11->currentText()) & 0xFF);
    const auto port =
        static_cast<std::uint8_t>(platform::toInteger(c.ComboBox1->currentText()) & 0xFF);
    // The port that Stop left open for the hang-up still due: this connection takes it over,
    // or, on another port, it is closed now as Stop would have closed it.
    if (closeAfterHangUp && port != state.link.settings.port)
        state.link.line->close(state.link.settings.port);
    closeAfterHangUp = false;
    gsm::carryCallIntoStart(state.link, port, c.Timer2->isActive());
    state.link.settings.port = port;
    for (int i = 0; i < 3; ++i)
        state.link.line->close(state.link.settings.port);
    const int speedIndex = selectedItemIndex(*c.ComboBox10);
    appendMemoLine(QStringLiteral("speed=") + QString::number(speedIndex));
    bool portOpened = true;
    if (speedIndex >= 0 && speedIndex < static_cast<int>(lineSpeeds.size())) {
        const std::uint32_t baud = lineSpeeds[static_cast<std::size_t>(speedIndex)];
        portOpened = state.link.line->open(state.link.settings.port, baud, frameDataBits,
                                           frameParity, frameStopBits) >= 0;
        if (portOpened)
            startedChoice =
                flowarc::LinkChoice{baud, state.link.settings.address, state.link.settings.port};
    }
    if (!portOpened)
        clearMeterValues();
    if (!c.CheckBox2->isChecked())
        c.Button2->click();
    // The connection goes on as before (every request fails at once), but the user learns why
    // the port would not open, instead of only watching the counters rise.
    if (!portOpened)
        reportPortProblem(state.link.settings.port);
}

void TForm1::reportPortProblem(std::uint8_t port) {
    // A long device path may not fit the status panel; its tooltip, and the bar's context
    // menu, show the whole text.
    setStatusText(platform::reportPortProblem(port));
    showActivity();
}

void TForm1::Button14Click() {
    if (exchangeRunning()) {
        // The running operation ends after its current try, which the closed port cuts short;
        // its unfinished block is never written. The other commands stay held until it has
        // ended, and then Start is offered again.
        state.link.stop.request();
        state.link.abortReason = meterlink::AbortReason::Stopped;
        for (auto& [command, enabledAfterwards] : heldCommands)
            if (command == c.Button13 || command == c.Button14)
                enabledAfterwards = command == c.Button13;
    } else {
        c.Button13->setEnabled(true);
    }
    c.Button14->setEnabled(false);
    c.Timer1->stop();
    c.Button7->setEnabled(false);
    c.Button8->setEnabled(false);
    // After the escape the modem is in command mode with the call still up, and only the
    // hang-up ends the call: the port stays open for it.
    if (c.Timer3->isActive())
        closeAfterHangUp = true;
    else
        state.link.line->close(state.link.settings.port);
    params::closeReportFiles(state.reports);
}

void TForm1::Timer1Timer() {
    const auto& stats = state.link.stats;
    c.Label49->setText(QStringLiteral("№ запроса=") + QString::number(stats.requests));
    c.Label50->setText(QStringLiteral("Кол.таймаутов=") + QString::number(stats.timeouts));
    c.Label51->setText(QStringLiteral("Кол.ошибок=") + QString::number(stats.errors));
    if (state.link.LinkFailed == 1)
        c.Label49->setText(QStringLiteral("Сбой связи !"));
    const std::array<QLabel*, 3> sources = {c.Label49, c.Label50, c.Label51};
    for (std::size_t i = 0; i < sources.size(); ++i)
        c.statusPanels[i]->setText(sources[i]->text());
    showActivity();
}

QString TForm1::activityText() const {
    const QString text = c.Label52->text();
    if (!statusNamesReport || latestReportPath.isEmpty())
        return text;
    return text + QStringLiteral(": ") + QDir::toNativeSeparators(latestReportPath);
}

void TForm1::showActivity() {
    const QString text = activityText();
    c.statusPanels[3]->setText(text);
    c.statusPanels[3]->setToolTip(text);
}

void TForm1::Button3Click() {
    for (const QString& line : meterlink::replyDumpLines(state.link))
        appendMemoLine(line);
}

void TForm1::Button2Click() {
    runMeterOperation([this] {
        const meterlink::TraceOperation traced(state.link.trace,
                                               QStringLiteral("connection start"));
        c.Label47->setText(QStringLiteral("Считывание параметров"));
        params::ConnectionStartTexts texts;
        const auto showNames = qScopeGuard([&] {
            if (!texts.startStamp.isEmpty())
                c.Edit3->setText(texts.startStamp);
            if (!texts.reportStamp.isEmpty())
                c.Edit2->setText(texts.reportStamp);
        });
        const std::int32_t startsBefore = state.reports.ConnectionCount;
        params::runConnectionStart(state, operationView(), &texts);
        c.Button8->setEnabled(true);
        if (state.link.LinkFailed == 1) {
            clearMeterValues();
        } else if (state.reports.ConnectionCount != startsBefore) {
            connectionSerial = texts.serial;
            connectionStamp = texts.reportStamp;
            // The meter answered over this speed, address and port: the next run offers them.
            if (startedChoice)
                flowarc::rememberLinkChoice(*startedChoice);
        }
    });
}

void TForm1::Button5Click() {
    runMeterOperation([this] {
        const meterlink::TraceOperation traced(state.link.trace, QStringLiteral("clock"));
        const records::ClockRecord clock = readings::runClockRead(state, operationView());
        const auto reply = state.link.replyFrame();
        const readings::ClockTexts texts =
            readings::clockTexts(meterlink::replyUnsigned(reply), meterlink::replyByte(reply));
        // An unanswered read leaves the date of the last one that was answered.
        if (clock.answered && clock.meterTime)
            meterDate = clock.meterTime->date();
        c.Label40->setText(texts.date);
        c.Label41->setText(texts.time);
        // Qt labels keep their size; the longer run-time texts must not be clipped.
        c.Label40->adjustSize();
        c.Label41->adjustSize();
        // A clock far from the PC's dates every archive record wrongly: the user must learn it.
        clockDriftWarning.clear();
        if (const auto drift = records::clockDriftSeconds(clock))
            clockDriftWarning = flowarc::clockDriftStatus(*drift, records::defaultMaxDriftSeconds);
        if (!clockDriftWarning.isEmpty())
            setStatusText(clockDriftWarning);
    });
}

void TForm1::Button6Click() {
    runMeterOperation([this] {
        const meterlink::TraceOperation traced(state.link.trace, QStringLiteral("clock set"));
        // Whether it took or not, the date read before no longer tells where the meter is.
        meterDate.reset();
        readings::SetClock(state.link, pcClock());
    });
}

void TForm1::Button4Click() {
    runMeterOperation([this] {
        const meterlink::TraceOperation traced(state.link.trace, QStringLiteral("current values"));
        readings::runCurrentValues(state, operationView(), [this] {
            const std::array<QLabel*, 4> flowLabels = {c.Label2, c.Label3, c.Label4, c.Label5};
            for (int channel = 1; channel <= 4; ++channel)
                flowLabels[channel - 1]->setText(readings::flowLabelText(state, channel));
        });
        const std::array<QLabel*, 4> volumeLabels = {c.Label6, c.Label7, c.Label8, c.Label9};
        const std::array<QLabel*, 4> hourLabels = {c.Label10, c.Label11, c.Label12, c.Label13};
        for (int channel = 1; channel <= 4; ++channel)
            volumeLabels[channel - 1]->setText(readings::volumeLabelText(state, channel));
        for (int channel = 1; channel <= 4; ++channel)
            hourLabels[channel - 1]->setText(readings::hoursLabelText(state, channel));
        c.Label42->setText(readings::mainsTimeLabelText(state));
        Button5Click();
        // The clock button lies outside the window: this is where the user reads the clock.
        setStatusText(clockDriftWarning.isEmpty() ? QStringLiteral("Параметры считаны")
                                                  : clockDriftWarning);
    });
}

void TForm1::DateTimePicker1Change() {
    // An operation keeps the date it started with; a change meanwhile applies to the next one.
    if (exchangeRunning()) {
        datePickedDuringOperation = true;
        return;
    }
    archives::selectDate(selected, c.DateTimePicker1->dateTime());
}

void TForm1::Button9Click() {
    runReport(params::ChasFile, flowarc::ReportPeriod::Day, [this](QDate picked) {
        const meterlink::TraceOperation traced(state.link.trace, QStringLiteral("hourly ") +
                                                                     picked.toString(Qt::ISODate));
        archives::runHourlyReport(state, operationView(), picked);
    });
}

void TForm1::Button10Click() {
    archives::runRateDump(state);
}

void TForm1::Button11Click() {
    runReport(params::SutFile, flowarc::ReportPeriod::Month, [this](QDate picked) {
        const meterlink::TraceOperation traced(state.link.trace,
                                               QStringLiteral("daily ") +
                                                   picked.toString(QStringLiteral("yyyy-MM")));
        archives::runDailyReport(state, operationView(), picked);
    });
}

void TForm1::Button12Click() {
    runReport(params::MesFile, flowarc::ReportPeriod::Month, [this](QDate picked) {
        const meterlink::TraceOperation traced(state.link.trace,
                                               QStringLiteral("monthly ") +
                                                   picked.toString(QStringLiteral("yyyy-MM")));
        archives::runMonthlyReport(state, operationView(), picked);
    });
}

void TForm1::Button15Click() {
    runReport(params::ParFile, std::nullopt, [this](QDate) {
        const meterlink::TraceOperation traced(state.link.trace, QStringLiteral("parameters"));
        params::runParameterReport(state, operationView());
    });
}

void TForm1::runReport(params::ReportFileIndex file, std::optional<flowarc::ReportPeriod> period,
                       const std::function<void(QDate picked)>& report) {
    if (!reportFileReady(file))
        return;
    const QDate picked = c.DateTimePicker1->date();
    if (period && !periodConfirmed(*period, picked))
        return;
    runMeterOperation([&] {
        report(picked);
        latestReportPath = QFileInfo(state.reports[file].hostPath()).absoluteFilePath();
        statusNamesReport = true;
        c.openReportFolder->setEnabled(true);
        c.openReportInViewer->setEnabled(true);
        c.reportButton->setVisible(true);
        showActivity();
    });
}

bool TForm1::reportFileReady(params::ReportFileIndex file) {
    if (state.reports[file].isOpen())
        return true;
    // No connection start has opened the files (none yet, it failed, or Stop closed them): the
    // names of an earlier connection would only mislead.
    setStatusText(QStringLiteral("Файлы отчетов не открыты: сначала нажмите Старт"));
    showActivity();
    platform::showErrorBox(
        this, QStringLiteral("Файлы отчетов не открыты: сначала нажмите «Старт» и дождитесь "
                             "ответа прибора (при связи через GSM — после соединения). Ничего "
                             "не считано."));
    return false;
}

bool TForm1::periodConfirmed(flowarc::ReportPeriod period, QDate picked) {
    // A year the meter cannot address is refused by the report itself, before any request.
    if (!meterDate || !meterlink::yearIsCodable(picked.year()))
        return true;
    const QString question = flowarc::periodAfterMeterDateQuestion(period, picked, *meterDate);
    if (question.isEmpty() || confirm(question))
        return true;
    setStatusText(flowarc::periodNotReadStatus(*meterDate));
    showActivity();
    return false;
}

void TForm1::clearMeterValues() {
    for (const FirstRunText& shown : firstRunValueTexts) {
        shown.label->setText(shown.text);
        shown.label->resize(shown.size);
    }
}

void TForm1::restoreLinkChoice() {
    const flowarc::RememberedLinkChoice remembered = flowarc::rememberedLinkChoice();
    if (remembered.baud) {
        const auto listed = std::find(lineSpeeds.begin(), lineSpeeds.end(), *remembered.baud);
        if (listed != lineSpeeds.end())
            c.ComboBox10->setCurrentIndex(static_cast<int>(listed - lineSpeeds.begin()));
    }
    if (remembered.address)
        c.ComboBox11->setCurrentIndex(c.ComboBox11->findText(QString::number(*remembered.address)));
    if (remembered.port) {
        const int item = c.ComboBox1->findText(QString::number(*remembered.port));
        if (item >= 0)
            c.ComboBox1->setCurrentIndex(item);
    }
}

void TForm1::openReportFolder() {
    if (latestReportPath.isEmpty() || flowarc::openFolderOf(latestReportPath))
        return;
    setStatusText(QStringLiteral("Не удалось открыть папку ") +
                  QDir::toNativeSeparators(QFileInfo(latestReportPath).absolutePath()));
    showActivity();
}

void TForm1::openReportInViewer() {
    if (latestReportPath.isEmpty() || flowarc::openInViewer(latestReportPath))
        return;
    setStatusText(QStringLiteral("Просмотрщик flowview не найден"));
    showActivity();
}

void TForm1::recordExchange(bool on, bool remember) {
    state.link.trace = nullptr;
    traceFile.reset();
    if (on)
        startTrace();
    c.recordExchange->setChecked(recordingExchange());
    if (remember)
        flowarc::rememberTraceEnabled(recordingExchange());
}

void TForm1::startTrace() {
    const flowarc::TraceSetting setting = flowarc::traceSetting();
    // The default folder is the user's data folder, made as the readings store makes it.
    if (setting.defaultFile)
        QDir().mkpath(QFileInfo(setting.file).absolutePath());
    QString problem;
    traceFile = meterlink::openTraceFile(setting.file, &problem);
    if (!traceFile) {
        std::fprintf(stderr, "flowarc: %s\n", qPrintable(problem));
        return;
    }
    state.link.trace = &windowTrace;
}

void TForm1::showWholeStatus() {
    QMessageBox::information(this, QStringLiteral("VQ530-4X АРХИВ"), activityText());
}

void TForm1::LoadNodeDirectory() {
    QString problem;
    NodeDirectory =
        gsm::LoadNodeDirectory(platform::hostPathOf(gsm::nodeFileWindowsPath()), &problem);
    if (!problem.isEmpty())
        std::fprintf(stderr, "flowarc: %s\n", qPrintable(problem));
    // Filling the list must not count as the user's choice of a node.
    const QSignalBlocker quiet(c.ComboBox3);
    for (int node = 1; node <= NodeDirectory.listedNodes(); ++node)
        c.ComboBox3->addItem(NodeDirectory.names[static_cast<std::size_t>(node)]);
    c.ComboBox3->setCurrentIndex(-1);
    c.ComboBox3->setEditText(QStringLiteral("Узел учета"));
}

void TForm1::ComboBox3Change() {
    // Slot 0 is always empty: a hand-edited text selects no node and empties the phone field.
    const int slot = selectedItemIndex(*c.ComboBox3) + 1;
    c.Edit1->setText(NodeDirectory.phones[static_cast<std::size_t>(slot)]);
}

void TForm1::Button7Click() {
    DialText = c.Edit1->text();
    const int chosen = c.ComboBox3->currentIndex() + 1;
    dialledNode = chosen >= 1 && chosen <= NodeDirectory.listedNodes() &&
                          NodeDirectory.phones[static_cast<std::size_t>(chosen)] == DialText
                      ? chosen
                      : 0;
    gsm::watchNewCall(state.link);
    callDropShown = false;
    {
        const meterlink::TraceOperation traced(state.link.trace, QStringLiteral("dial"));
        gsm::SendDial(state.link, DialText);
    }
    if (!c.Timer2->isActive())
        c.Timer2->start();
    c.Label47->setText(QStringLiteral("Соединение ~30c"));
}

void TForm1::Button8Click() {
    if (!c.Timer3->isActive())
        c.Timer3->start();
    {
        const meterlink::TraceOperation traced(state.link.trace, QStringLiteral("escape"));
        gsm::SendEscape(state.link);
    }
    gsm::endCall(state.link);
    c.Label47->setText(QStringLiteral("Разрыв  ~5c "));
}

void TForm1::Timer2Timer() {
    c.Timer2->stop();
    // Exchanges never nest: while another operation talks to the meter, the connection start
    // waits for it to end.
    if (exchangeRunning()) {
        connectionStartPending = true;
        return;
    }
    Button2Click();
}

void TForm1::Timer3Timer() {
    c.Label47->setText(QStringLiteral("Завершено"));
    c.Timer3->stop();
    {
        const meterlink::TraceOperation traced(state.link.trace, QStringLiteral("hang-up"));
        gsm::SendHangUp(state.link);
    }
    if (closeAfterHangUp) {
        closeAfterHangUp = false;
        state.link.line->close(state.link.settings.port);
    }
}

void TForm1::runPendingConnectionStart() {
    if (!connectionStartPending || exchangeRunning())
        return;
    connectionStartPending = false;
    platform::guarded(this, [this] { Button2Click(); });
}

void TForm1::runMeterOperation(const std::function<void()>& operation) {
    if (exchangeDepth == 0) {
        holdMeterCommands(true);
        readingsStore.begin(pcClock(), state.link.stats);
        // Stop or a closing window closes the files before the values read so far are stored.
        if (state.reports.ReportFilesOpen == 1) {
            readingsStore.pending.serial = connectionSerial;
            readingsStore.pending.reportStamp = connectionStamp;
        }
    }
    ++exchangeDepth;
    const auto finish = [this] {
        storeReadings();
        operationEnded();
        if (datePickedDuringOperation) {
            datePickedDuringOperation = false;
            DateTimePicker1Change();
        }
    };
    try {
        operation();
    } catch (const meterlink::ExchangeAborted& aborted) {
        // The operation ends here, keeping what it wrote; one that runs inside another ends
        // that one too.
        if (--exchangeDepth > 0)
            throw;
        readingsStore.pending.failures << (aborted.reason == meterlink::AbortReason::Stopped
                                               ? QStringLiteral("stopped by the user")
                                               : QStringLiteral("the window was closed"));
        finish();
        if (aborted.reason == meterlink::AbortReason::Stopped) {
            state.link.stop.clear();
            // Timer1 is off after Stop: the status bar is told directly.
            setStatusText(QStringLiteral("Операция остановлена"));
            showActivity();
        }
        return;
    } catch (...) {
        if (--exchangeDepth == 0)
            finish();
        throw;
    }
    if (--exchangeDepth == 0)
        finish();
}

void TForm1::operationEnded() {
    holdMeterCommands(false);
    if (state.link.callDropped() && !callDropShown) {
        // The operation ran to its end with fill values; the user must learn why.
        callDropShown = true;
        const QString dropped = QStringLiteral("Связь разорвана");
        c.Label47->setText(dropped);
        setStatusText(dropped);
    }
    if (state.link.echo.echoing()) {
        // Its values are the line's own echo, counted as errors; the user must learn why.
        setStatusText(QStringLiteral("Линия повторяет запросы: прибор не отвечает"));
    }
    // Once the handler that ran the operation has returned, not inside it.
    if (connectionStartPending)
        QTimer::singleShot(0, this, [this] { runPendingConnectionStart(); });
}

void TForm1::holdMeterCommands(bool hold) {
    if (hold) {
        const std::array<QWidget*, 11> commands = {c.Button13, c.Button14, c.Button2, c.Button4,
                                                   c.Button5,  c.Button6,  c.Button9, c.Button10,
                                                   c.Button11, c.Button12, c.Button15};
        heldCommands.clear();
        for (QWidget* command : commands) {
            heldCommands.emplace_back(command, command->isEnabled());
            command->setEnabled(false);
        }
        // Stop alone stays available: it ends the operation after the current try.
        c.Button14->setEnabled(true);
        return;
    }
    for (const auto& [command, wasEnabled] : heldCommands)
        command->setEnabled(wasEnabled);
    heldCommands.clear();
}

void TForm1::storeReadings() {
    store::MeterRead& read = readingsStore.pending;
    read.program = QStringLiteral("flowarc");
    read.call = state.link.callWatched;
    const int node = dialledNode;
    if (read.call && node >= 1 && node <= NodeDirectory.listedNodes()) {
        read.node = node;
        read.nodeName = NodeDirectory.names[static_cast<std::size_t>(node)];
        read.nodePhone = NodeDirectory.phones[static_cast<std::size_t>(node)];
    }
    // The values belong to the meter whose connection start opened the report files.
    if (state.reports.ReportFilesOpen == 1) {
        read.serial = connectionSerial;
        read.reportStamp = connectionStamp;
    }
    if (state.link.LinkFailed == 1)
        read.failures << QStringLiteral("not every request was answered");
    const QString problem = readingsStore.writePending(state.link.stats);
    if (!problem.isEmpty()) {
        // The reading itself and its report stand; only the store missed it.
        setStatusText(QStringLiteral("Хранилище показаний не записано: ") + problem);
    }
}

OperationView TForm1::operationView() {
    OperationView view;
    view.records.value = [this](const records::ValueRecord& value) {
        readingsStore.pending.values << value;
    };
    view.records.parameter = [this](const records::ParameterRecord& parameter) {
        readingsStore.pending.parameters << parameter;
    };
    view.records.clock = [this](const records::ClockRecord& clock) {
        readingsStore.pending.clock = clock;
    };
    view.setStatusText = [this](const QString& text) {
        setStatusText(text);
    };
    view.setProgress = [this](int position) {
        c.ProgressBar1->setValue(position);
    };
    view.setCounterText = [this](const QString& text) {
        c.Label1->setText(text);
    };
    view.appendDiagnostic = [this](const QString& line) {
        appendMemoLine(line);
    };
    view.now = pcClock;
    return view;
}

void TForm1::setStatusText(const QString& text) {
    c.Label52->setText(text);
    statusNamesReport = false;
}

void TForm1::appendMemoLine(const QString& line) {
    c.Memo1->appendPlainText(line);
}
