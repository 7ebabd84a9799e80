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
#include "meter/records/known_values.h"
#include "meter/records/value_decoding.h"
#include "meter/records/value_flags.h"
#include "store/readings_store.h"
#include "vq530read/run_log.h"

#include <QElapsedTimer>

namespace vq530read {
namespace {

// prepareFlowState() puts both numbers into the link settings, the same for every line; the port
// and the address are what differ there.
constexpr std::uint16_t replyLength = 11;
constexpr std::uint16_t receiveWord = 200;

// Gives finish() its failure count: the records that came without an answer, 0 for an empty list.
// It takes any record type with an `answered` flag, here parameters and values.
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
                state.link.stop.request();
            last = progress;
            this->log.progress(targetLabel(this->reading.target), this->name, progress.done,
                               progress.total, progress.retries);
        };
        view.now = clock;
    }
    // An operation cut by a dropped call, a stop or a write error leaves by an exception; its
    // line still says how far it got.
    ~OperationRun() {
        if (finished)
            return;
        log.line(QStringLiteral("%1: %2: cut short after %3 of %4 requests, %5 retries, %6 s")
                     .arg(targetLabel(reading.target), name, QString::number(last.done),
                          QString::number(last.total), QString::number(last.retries),
                          QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 1)),
                 platform::LogPriority::Error);
    }
    OperationRun(const OperationRun&) = delete;
    OperationRun& operator=(const OperationRun&) = delete;

    // Logs the outcome; `unanswered` values whose requests failed on every try fail the node.
    void finish(int unanswered, int valueCount) {
        finished = true;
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
    bool finished = false;
    QElapsedTimer timer;
    meterlink::TraceOperation traced;
};

// Tells readNode() whether to go on. A failed start leaves two entries in `failures`: the reason,
// chosen by whether the line was echoing, and the "1 of 1 values unanswered" of finish(). The
// serial number and the report stamp are set on success alone.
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
    params::runParameterReport(state, run.view, params::BlockAfterFailure::LeftOut);
    reading.parametersComplete = true;
    const int unanswered = unansweredCount(reading.parameters);
    if (unanswered > 0)
        log.line(QStringLiteral("%1: parameters: no block written to the parameter report, "
                                "since not every parameter was answered")
                     .arg(targetLabel(reading.target)),
                 platform::LogPriority::Warning);
    run.finish(unanswered, static_cast<int>(reading.parameters.size()));
}

void readClock(FlowState& state, const std::function<QDateTime()>& clock, NodeReading& reading,
               RunLog& log, qint64 maxDrift) {
    OperationRun run(state, reading, log, QStringLiteral("clock"), clock);
    records::ClockRecord read = readings::runClockRead(state, run.view);
    // The meter tells whole seconds: the PC's time is taken as whole seconds too, so that the
    // exported PC time, the meter's time and the drift agree.
    read.pcTime = read.pcTime.addMSecs(-read.pcTime.time().msec());
    reading.clockRead = true;
    reading.meterClock = read.meterTime;
    reading.clockPcTime = read.pcTime;
    reading.clockDrift = records::clockDriftSeconds(read);
    run.finish(read.answered ? 0 : 1, 1);
    if (reading.clockDrift && std::abs(*reading.clockDrift) > maxDrift)
        log.line(targetLabel(reading.target) +
                     QStringLiteral(": the meter's clock (%1) is %2, more than %3 s")
                         .arg(records::wallTimeText(*reading.meterClock),
                              records::driftText(*reading.clockDrift), QString::number(maxDrift)),
                 platform::LogPriority::Warning);
}

// Runs one operation that hands out value records, collecting them into `into`.
// Runs one operation that hands out value records, adding them to `into`.
template <typename Operation>
void readValues(FlowState& state, const std::function<QDateTime()>& clock, NodeReading& reading,
                RunLog& log, const QString& name, QList<records::ValueRecord>& into, bool& complete,
                Operation operation) {
    OperationRun run(state, reading, log, name, clock);
    // Two lists, because `into` is not cleared here: the hourly days share one. `read` holds this
    // operation's records alone, so with 24 values a day the second day is logged as 24 values and
    // not 48.
    QList<records::ValueRecord> read;
    complete = false;
    run.view.records.value = [&into, &read](const records::ValueRecord& value) {
        into << value;
        read << value;
    };
    // A cut (dropped call, stop, write error) leaves by an exception: `complete` stays false.
    operation(run.view);
    complete = true;
    run.finish(unansweredCount(read), static_cast<int>(read.size()));
}

void logNotRead(RunLog& log, const NodeReading& reading, const QString& what) {
    log.line(targetLabel(reading.target) + QStringLiteral(": in the store already, not read: ") +
             what);
}

// The plan of this node: the whole choice, or with a store what its history lacks. `stored`
// gets the history's answered values.
NodePlan planOf(const ReadChoice& choice, const std::function<QDateTime()>& clock,
                const NodeReading& reading, RunLog& log, const MissingReads* missing,
                records::KnownValues& stored) {
    if (!missing || !missing->history || !reading.serial)
        return wholePlan(choice);
    const auto history = missing->history(store::serialText(*reading.serial),
                                          historyStart(choice, missing->hourlyDepth));
    if (!history)
        return wholePlan(choice);
    for (const store::StoredValue& value : history->values)
        stored.add(value.record, value.readAt);
    NodePlan plan = missingPlan(choice, clock(), *history, stored, *missing);
    if (!plan.fromStore.isEmpty())
        logNotRead(log, reading, plan.fromStore.join(QStringLiteral(", ")));
    // Days the store lacks beyond the depth stay missing: the dispatcher is told, as the
    // night does not read them.
    if (plan.hourlyBeyondDepth.isValid())
        log.line(targetLabel(reading.target) +
                     QStringLiteral(": hourly %1 and any day before it lack hours in the store "
                                    "and are beyond --hourly-depth %2: not read")
                         .arg(plan.hourlyBeyondDepth.toString(Qt::ISODate))
                         .arg(missing->hourlyDepth),
                 platform::LogPriority::Warning);
    return plan;
}

// The daily block: whole, or where the store and this call's earlier reports lack it. A block
// the store holds whole has nothing new and is not written again.
void readDaily(FlowState& state, const NodePlan& plan, QDate month,
               const std::function<QDateTime()>& clock, NodeReading& reading, RunLog& log,
               const records::KnownValues& stored) {
    const QString name = QStringLiteral("daily ") + month.toString(QStringLiteral("yyyy-MM"));
    const QDate pick = archives::dailyReportPick(month, clock().date());
    const int lacking =
        plan.dailyFromKnown ? archives::dailyReportRequests(pick, clock().date(), stored) : 0;
    // A meter whose month the store has nothing of yet gets the block as a whole read writes it.
    if (!plan.dailyFromKnown ||
        lacking == archives::dailyReportRequests(pick, clock().date(), {})) {
        readValues(state, clock, reading, log, name, reading.daily, reading.dailyComplete,
                   [&](const OperationView& view) { archives::runDailyReport(state, view, pick); });
        return;
    }
    if (lacking == 0) {
        logNotRead(log, reading, name);
        return;
    }
    records::KnownValues known = stored;
    for (const records::ValueRecord& value : reading.hourly + reading.daily)
        known.add(value, reading.started);
    readValues(
        state, clock, reading, log, name, reading.daily, reading.dailyComplete,
        [&](const OperationView& view) { archives::runDailyReport(state, view, pick, &known); });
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
              NodeReading& reading, RunLog& log, const MissingReads* missing) {
    if (!connectionStart(state, clock, reading, log))
        return;
    records::KnownValues stored;
    const NodePlan plan = planOf(choice, clock, reading, log, missing, stored);
    if (plan.parameters)
        readParameters(state, clock, reading, log);
    if (plan.clock)
        readClock(state, clock, reading, log, choice.maxClockDriftSeconds);
    if (plan.current)
        readValues(state, clock, reading, log, QStringLiteral("current values"), reading.current,
                   reading.currentComplete,
                   [&](const OperationView& view) { readings::runCurrentValues(state, view); });
    reading.hourly.clear();
    bool allHoursComplete = true;
    for (const QDate& day : plan.hourlyDays) {
        readValues(state, clock, reading, log,
                   QStringLiteral("hourly ") + day.toString(Qt::ISODate), reading.hourly,
                   reading.hourlyComplete,
                   [&](const OperationView& view) { archives::runHourlyReport(state, view, day); });
        allHoursComplete = allHoursComplete && reading.hourlyComplete;
    }
    reading.hourlyComplete = !plan.hourlyDays.isEmpty() && allHoursComplete;
    bool allDaysComplete = true;
    for (const QDate& month : plan.dailyMonths) {
        // A block the store holds whole is not read and cuts nothing short.
        reading.dailyComplete = true;
        readDaily(state, plan, month, clock, reading, log, stored);
        allDaysComplete = allDaysComplete && reading.dailyComplete;
    }
    reading.dailyComplete = !plan.dailyMonths.isEmpty() && allDaysComplete;
    bool allMonthsComplete = true;
    for (const QDate& month : plan.monthlyMonths) {
        readValues(state, clock, reading, log,
                   QStringLiteral("monthly ") + month.toString(QStringLiteral("yyyy-MM")),
                   reading.monthly, reading.monthlyComplete, [&](const OperationView& view) {
                       archives::runMonthlyReport(state, view, month);
                   });
        allMonthsComplete = allMonthsComplete && reading.monthlyComplete;
    }
    reading.monthlyComplete = !plan.monthlyMonths.isEmpty() && allMonthsComplete;
}

} // namespace vq530read
