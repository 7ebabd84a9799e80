#include "vq530read/node_reader.h"

#include "meter/archives/daily_report.h"
#include "meter/archives/hourly_report.h"
#include "meter/archives/monthly_report.h"
#include "meter/flow_state.h"
#include "meter/link/frame_trace.h"
#include "meter/params/connection_start.h"
#include "meter/params/param_report.h"
#include "meter/readings/current_values.h"
#include "meter/readings/device_clock.h"
#include "vq530read/run_log.h"

#include <QElapsedTimer>

namespace vq530read {
namespace {

constexpr std::uint16_t replyLength = 11;
constexpr std::uint16_t receiveWord = 200;

template <typename Record> int unansweredCount(const QList<Record>& list) {
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [](const Record& r) { return !r.answered; }));
}

// One operation of the reading: its progress line, its log line and its failure. The core
// reports the requests and retries; the records go where the operation's caller points them.
class OperationRun {
public:
    OperationRun(FlowState& state, NodeReading& reading, RunLog& log, QString name,
                 const std::function<QDateTime()>& clock)
        : reading(reading), log(log), name(std::move(name)), traced(state.link.trace, this->name) {
        timer.start();
        view.progress = [this, &state](const OperationProgress& progress) {
            // Nothing more is asked of a line that only repeats our requests.
            if (state.link.echo.echoing())
                state.link.abortRequested = true;
            last = progress;
            this->log.progress(targetLabel(this->reading.target), this->name, progress.done,
                               progress.total, progress.retries);
        };
        view.now = clock;
    }

    // Logs the outcome; `unanswered` values whose requests failed on every try fail the node.
    void finish(int unanswered, int valueCount) {
        QString outcome = QStringLiteral("ok");
        platform::LogPriority priority = platform::LogPriority::Info;
        if (unanswered > 0) {
            priority = platform::LogPriority::Error;
            outcome = QStringLiteral("FAILED, %1 of %2 values unanswered")
                          .arg(unanswered)
                          .arg(valueCount);
            reading.failures << name + QStringLiteral(": %1 of %2 values unanswered")
                                           .arg(unanswered)
                                           .arg(valueCount);
        }
        // One pass of arg(): a node name with "%1" in it stays as it is.
        log.line(QStringLiteral("%1: %2: %3, %4 requests, %5 retries, %6 s")
                     .arg(targetLabel(reading.target), name, outcome, QString::number(last.done),
                          QString::number(last.retries),
                          QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 1)),
                 priority);
    }

    OperationView view;

private:
    NodeReading& reading;
    RunLog& log;
    QString name;
    OperationProgress last;
    QElapsedTimer timer;
    meterlink::TraceOperation traced;
};

bool connectionStart(FlowState& state, const std::function<QDateTime()>& clock,
                     NodeReading& reading, RunLog& log) {
    OperationRun run(state, reading, log, QStringLiteral("connection start"), clock);
    params::ConnectionStartTexts texts;
    const bool opened = params::runConnectionStart(state, run.view, &texts);
    if (opened) {
        reading.serial = texts.serial;
        reading.reportStamp = texts.reportStamp;
    } else {
        reading.failures << (state.link.echo.echoing() ? echoFailure()
                                                       : QStringLiteral("the meter did not answer "
                                                                        "the connection start"));
    }
    run.finish(opened ? 0 : 1, 1);
    return opened;
}

void readParameters(FlowState& state, const std::function<QDateTime()>& clock, NodeReading& reading,
                    RunLog& log) {
    OperationRun run(state, reading, log, QStringLiteral("parameters"), clock);
    reading.parameters.clear();
    reading.parametersComplete = false;
    run.view.records.parameter = [&reading](const records::ParameterRecord& parameter) {
        reading.parameters << parameter;
    };
    params::runParameterReport(state, run.view);
    reading.parametersComplete = true;
    run.finish(unansweredCount(reading.parameters), static_cast<int>(reading.parameters.size()));
}

void readClock(FlowState& state, const std::function<QDateTime()>& clock, NodeReading& reading,
               RunLog& log) {
    OperationRun run(state, reading, log, QStringLiteral("clock"), clock);
    const records::ClockRecord read = readings::runClockRead(state, run.view);
    reading.clockRead = true;
    reading.meterClock = read.meterTime;
    run.finish(read.answered ? 0 : 1, 1);
}

// Runs one operation that hands out value records, collecting them into `into`.
template <typename Operation>
void readValues(FlowState& state, const std::function<QDateTime()>& clock, NodeReading& reading,
                RunLog& log, const QString& name, QList<records::ValueRecord>& into, bool& complete,
                Operation operation) {
    OperationRun run(state, reading, log, name, clock);
    into.clear();
    complete = false;
    run.view.records.value = [&into](const records::ValueRecord& value) {
        into << value;
    };
    // A cut (dropped call, stop, write error) leaves by an exception: `complete` stays false.
    operation(run.view);
    complete = true;
    run.finish(unansweredCount(into), static_cast<int>(into.size()));
}

} // namespace

QString echoFailure() {
    return QStringLiteral("the line echoes our requests: no meter answers");
}

void prepareFlowState(FlowState& state, const LineChoice& line) {
    state.link.settings.port = line.port;
    state.link.settings.address = line.address;
    state.link.settings.replyLength = replyLength;
    state.link.settings.receiveWord = receiveWord;
    params::fillParamNames(state.ParamNames);
    meterlink::fillDecimalDivisors(state.DecimalDivisors);
}

void readNode(FlowState& state, const ReadChoice& choice, const std::function<QDateTime()>& clock,
              NodeReading& reading, RunLog& log) {
    if (!connectionStart(state, clock, reading, log))
        return;
    if (choice.parameters)
        readParameters(state, clock, reading, log);
    if (choice.clock)
        readClock(state, clock, reading, log);
    if (choice.current)
        readValues(state, clock, reading, log, QStringLiteral("current values"), reading.current,
                   reading.currentComplete,
                   [&](const OperationView& view) { readings::runCurrentValues(state, view); });
    if (choice.hourly)
        readValues(state, clock, reading, log,
                   QStringLiteral("hourly ") + choice.hourlyDay.toString(Qt::ISODate),
                   reading.hourly, reading.hourlyComplete, [&](const OperationView& view) {
                       archives::runHourlyReport(state, view, choice.hourlyDay);
                   });
    if (choice.daily)
        readValues(state, clock, reading, log,
                   QStringLiteral("daily ") + choice.dailyMonth.toString(QStringLiteral("yyyy-MM")),
                   reading.daily, reading.dailyComplete, [&](const OperationView& view) {
                       archives::runDailyReport(
                           state, view,
                           archives::dailyReportPick(choice.dailyMonth, clock().date()));
                   });
    if (choice.monthly)
        readValues(state, clock, reading, log,
                   QStringLiteral("monthly ") +
                       choice.monthlyMonth.toString(QStringLiteral("yyyy-MM")),
                   reading.monthly, reading.monthlyComplete, [&](const OperationView& view) {
                       archives::runMonthlyReport(state, view, choice.monthlyMonth);
                   });
}

} // namespace vq530read
