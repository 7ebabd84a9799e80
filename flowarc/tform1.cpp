#include "flowarc/tform1.h"

#include "flowarc/archives/daily_report.h"
#include "flowarc/archives/hourly_report.h"
#include "flowarc/archives/monthly_report.h"
#include "flowarc/archives/rate_dump.h"
#include "flowarc/link/reply_dump.h"
#include "flowarc/params/connection_start.h"
#include "flowarc/params/param_report.h"
#include "flowarc/readings/current_values.h"
#include "flowarc/readings/device_clock.h"
#include "platform/error_box.h"
#include "platform/integer_text.h"
#include "platform/uart.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <array>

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

} // namespace

TForm1::TForm1(meterlink::SerialLine* line, std::function<QDateTime()> clock, QWidget* parent)
    : QWidget(parent),
      pcClock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); }) {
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
    connectHandlers();
    FormCreate();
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
    onClick(c.Button9, &TForm1::Button9Click);
    onClick(c.Button10, &TForm1::Button10Click);
    onClick(c.Button11, &TForm1::Button11Click);
    onClick(c.Button12, &TForm1::Button12Click);
    onClick(c.Button13, &TForm1::Button13Click);
    onClick(c.Button14, &TForm1::Button14Click);
    onClick(c.Button15, &TForm1::Button15Click);
    connect(c.Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(c.DateTimePicker1, &QDateEdit::dateChanged, this, [this] { DateTimePicker1Change(); });
}

void TForm1::FormCreate() {
    const QDateTime now = pcClock();
    archives::selectDate(state.selected, now);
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
    // A running operation ends after its current try; what it wrote stays written.
    state.link.abortRequested = exchangeRunning();
    FormClose();
    platform::guarded(this, [this] { params::closeReportFiles(state.reports); });
    event->accept();
}

void TForm1::Button13Click() {
    state.link.stats = {};
    c.Timer1->start();
    c.Button14->setEnabled(true);
    c.Button7->setEnabled(true);
    c.Button13->setEnabled(false);
    state.link.settings.address =
        static_cast<std::uint8_t>(platform::toInteger(c.ComboBox11->currentText()) & 0xFF);
    state.link.settings.port =
        static_cast<std::uint8_t>(platform::toInteger(c.ComboBox1->currentText()) & 0xFF);
    for (int i = 0; i < 3; ++i)
        state.link.line->close(state.link.settings.port);
    const int speedIndex = selectedItemIndex(*c.ComboBox10);
    appendMemoLine(QStringLiteral("speed=") + QString::number(speedIndex));
    if (speedIndex >= 0 && speedIndex < static_cast<int>(lineSpeeds.size()))
        state.link.line->open(state.link.settings.port,
                              lineSpeeds[static_cast<std::size_t>(speedIndex)], frameDataBits,
                              frameParity, frameStopBits);
    if (!c.CheckBox2->isChecked())
        c.Button2->click();
}

void TForm1::Button14Click() {
    c.Button13->setEnabled(true);
    c.Button14->setEnabled(false);
    c.Timer1->stop();
    c.Button7->setEnabled(false);
    c.Button8->setEnabled(false);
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
    const std::array<QLabel*, 4> sources = {c.Label49, c.Label50, c.Label51, c.Label52};
    for (std::size_t i = 0; i < sources.size(); ++i)
        c.statusPanels[i]->setText(sources[i]->text());
}

void TForm1::Button3Click() {
    for (const QString& line : meterlink::replyDumpLines(state.link))
        appendMemoLine(line);
}

void TForm1::Button2Click() {
    runMeterOperation([this] {
        const OperationView view = operationView();
        c.Edit3->setText(params::startStampOf(pcClock()));
        c.Label47->setText(QStringLiteral("Считывание параметров"));
        state.link.LinkFailed = 0;
        c.Label1->setText(QStringLiteral("n=") + QString::number(state.reports.ConnectionCount));
        setStatusText(QStringLiteral("Считывание параметров"));
        appendMemoLine(QStringLiteral("OK=") + QString::number(state.link.lastReceiveResult));
        const std::array<std::pair<std::uint8_t, int>, 6> keyParameters = {
            {{0, 10}, {3, 15}, {10, 25}, {20, 50}, {30, 75}, {40, 100}}};
        for (const auto& [index, progress] : keyParameters) {
            meterlink::ReadParameter(state.link, state.ParamValues, index);
            view.setProgress(progress);
        }
        if (state.link.LinkFailed == 0) {
            const std::int32_t serial =
                params::serialNumberForStamp(state.ParamValues.parameter(0));
            c.Edit2->setText(QString::number(serial) + u'D' + c.Edit3->text());
            params::openReportFiles(state.reports, c.Edit2->text());
            state.reports.ReportFilesOpen = 1;
            ++state.reports.ConnectionCount;
        }
        setStatusText(QStringLiteral("Параметры записаны"));
        c.Button8->setEnabled(true);
        params::setChannelFormats(state.ColumnFormats, state.ParamValues);
        params::copyChannelFormatsForDump(state.ColumnFormats);
    });
}

void TForm1::Button5Click() {
    runMeterOperation([this] {
        const readings::ClockTexts texts = readings::ReadClock(state.link);
        c.Label40->setText(texts.date);
        c.Label41->setText(texts.time);
        // Qt labels keep their size; the longer run-time texts must not be clipped.
        c.Label40->adjustSize();
        c.Label41->adjustSize();
    });
}

void TForm1::Button6Click() {
    runMeterOperation([this] { readings::SetClock(state.link, pcClock()); });
}

void TForm1::Button4Click() {
    runMeterOperation([this] {
        const OperationView view = operationView();
        setStatusText(QStringLiteral("Считывание параметров"));
        params::setChannelFormats(state.ColumnFormats, state.ParamValues);
        readings::readFlowRates(state, view);
        const std::array<QLabel*, 4> flowLabels = {c.Label2, c.Label3, c.Label4, c.Label5};
        for (int channel = 1; channel <= 4; ++channel)
            flowLabels[channel - 1]->setText(readings::flowLabelText(state, channel));
        readings::readTotals(state, view);
        const std::array<QLabel*, 4> volumeLabels = {c.Label6, c.Label7, c.Label8, c.Label9};
        const std::array<QLabel*, 4> hourLabels = {c.Label10, c.Label11, c.Label12, c.Label13};
        for (int channel = 1; channel <= 4; ++channel)
            volumeLabels[channel - 1]->setText(readings::volumeLabelText(state, channel));
        for (int channel = 1; channel <= 4; ++channel)
            hourLabels[channel - 1]->setText(readings::hoursLabelText(state, channel));
        c.Label42->setText(readings::mainsTimeLabelText(state));
        Button5Click();
        setStatusText(QStringLiteral("Параметры считаны"));
    });
}

void TForm1::DateTimePicker1Change() {
    archives::selectDate(state.selected, c.DateTimePicker1->dateTime());
}

void TForm1::Button9Click() {
    runMeterOperation(
        [this] { archives::runHourlyReport(state, operationView(), c.DateTimePicker1->date()); });
}

void TForm1::Button10Click() {
    archives::runRateDump(state);
}

void TForm1::Button11Click() {
    runMeterOperation(
        [this] { archives::runDailyReport(state, operationView(), c.DateTimePicker1->date()); });
}

void TForm1::Button12Click() {
    runMeterOperation(
        [this] { archives::runMonthlyReport(state, operationView(), c.DateTimePicker1->date()); });
}

void TForm1::Button15Click() {
    runMeterOperation([this] { params::runParameterReport(state, operationView()); });
}

void TForm1::runMeterOperation(const std::function<void()>& operation) {
    if (exchangeDepth == 0)
        holdMeterCommands(true);
    ++exchangeDepth;
    try {
        operation();
    } catch (const meterlink::ExchangeAborted&) {
        // The window is closing: the operation ends here, keeping what it wrote.
    } catch (...) {
        if (--exchangeDepth == 0)
            holdMeterCommands(false);
        throw;
    }
    if (--exchangeDepth == 0)
        holdMeterCommands(false);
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
        return;
    }
    for (const auto& [command, wasEnabled] : heldCommands)
        command->setEnabled(wasEnabled);
    heldCommands.clear();
}

OperationView TForm1::operationView() {
    OperationView view;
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
}

void TForm1::appendMemoLine(const QString& line) {
    c.Memo1->appendPlainText(line);
}
