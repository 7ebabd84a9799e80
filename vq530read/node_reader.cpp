#include "vq530read/node_reader.h"

#include "flowarc/archives/daily_report.h"
#include "flowarc/archives/hourly_report.h"
#include "flowarc/archives/monthly_report.h"
#include "flowarc/flow_state.h"
#include "flowarc/params/connection_start.h"
#include "flowarc/params/param_report.h"
#include "flowarc/readings/current_values.h"
#include "flowarc/readings/device_clock.h"
#include "vq530read/run_log.h"

#include <QElapsedTimer>

namespace vq530read {
namespace {

constexpr std::uint16_t replyLength = 11;
constexpr std::uint16_t receiveWord = 200;
constexpr int requestsPerRecord = 9;
constexpr int reportedParameterRequests = 124; // 0 to 138 without 120 to 134
constexpr int currentValueRequests = 17;

// Requests of a Transact so far: each try counts once in `requests`, each failed try once more
// in `errors`.
int requestsStarted(const meterlink::LinkStats& stats) {
    return static_cast<int>(static_cast<std::uint32_t>(stats.requests) -
                            static_cast<std::uint32_t>(stats.errors));
}

int unansweredCount(const QList<MeterValue>& values) {
    return static_cast<int>(std::count_if(values.begin(), values.end(),
                                          [](const MeterValue& v) { return !v.answered; }));
}

// One operation of the reading: its progress, its log line and its failure.
class OperationRun {
public:
    OperationRun(FlowState& state, NodeReading& reading, RunLog& log, QString name, int total,
                 const std::function<QDateTime()>& clock)
        : state(state), reading(reading), log(log), name(std::move(name)), total(total),
          startRequests(requestsStarted(state.link.stats)), startErrors(state.link.stats.errors) {
        timer.start();
        view.setStatusText = [](const QString&) {
        };
        view.setCounterText = [](const QString&) {
        };
        view.appendDiagnostic = [](const QString&) {
        };
        view.setProgress = [this](int) {
            showProgress();
        };
        view.now = clock;
        showProgress();
    }

    void showProgress() {
        log.progress(targetLabel(reading.target), name,
                     requestsStarted(state.link.stats) - startRequests, total,
                     state.link.stats.errors - startErrors);
    }

    // Logs the outcome; `unanswered` values whose requests failed on every try fail the node.
    void finish(int unanswered, int valueCount) {
        const int requests = requestsStarted(state.link.stats) - startRequests;
        const int retries = state.link.stats.errors - startErrors;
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
                     .arg(targetLabel(reading.target), name, outcome, QString::number(requests),
                          QString::number(retries),
                          QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 1)),
                 priority);
    }

    OperationView view;

private:
    FlowState& state;
    NodeReading& reading;
    RunLog& log;
    QString name;
    int total;
    int startRequests;
    std::int32_t startErrors;
    QElapsedTimer timer;
};

void markUnread(meterlink::ParamValues& values, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i <= last; ++i)
        values.unanswered[i] = true;
}

// Collects the archive values a report stores, in the order it reads them.
void collectInto(FlowState& state, QList<MeterValue>& list) {
    list.clear();
    state.ArchiveTables.storedValueObserver = [&state,
                                               &list](const archives::StoredArchiveValue& v) {
        list << archiveMeterValue(v, state);
    };
}

bool connectionStart(FlowState& state, const std::function<QDateTime()>& clock,
                     NodeReading& reading, RunLog& log) {
    OperationRun run(state, reading, log, QStringLiteral("connection start"), 6, clock);
    params::ConnectionStartTexts texts;
    const bool opened = params::runConnectionStart(state, run.view, &texts);
    if (opened) {
        reading.serial = state.ParamValues.parameter(0);
        reading.reportStamp = texts.reportStamp;
    } else {
        reading.failures << QStringLiteral("the meter did not answer the connection start");
    }
    run.finish(opened ? 0 : 1, 1);
    return opened;
}

void readParameters(FlowState& state, const std::function<QDateTime()>& clock, NodeReading& reading,
                    RunLog& log) {
    OperationRun run(state, reading, log, QStringLiteral("parameters"), reportedParameterRequests,
                     clock);
    // Every value the report asks for counts as unanswered until its answer comes: the report
    // stops at the first request that fails, and the values after it are not read at all.
    markUnread(state.ParamValues, 0, 255);
    params::runParameterReport(state, run.view);
    reading.parameters = reportedParameters(state);
    const int unanswered =
        static_cast<int>(std::count_if(reading.parameters.begin(), reading.parameters.end(),
                                       [](const ParameterValue& p) { return !p.answered; }));
    run.finish(unanswered, static_cast<int>(reading.parameters.size()));
}

void readClock(FlowState& state, const std::function<QDateTime()>& clock, NodeReading& reading,
               RunLog& log) {
    OperationRun run(state, reading, log, QStringLiteral("clock"), 1, clock);
    const int earlierFailure = state.link.LinkFailed;
    state.link.LinkFailed = 0;
    readings::ReadClock(state.link);
    const bool answered = state.link.LinkFailed == 0;
    state.link.LinkFailed = state.link.LinkFailed | earlierFailure;
    reading.clockRead = true;
    const auto reply = state.link.replyFrame();
    if (answered)
        reading.meterClock =
            meterClockText(meterlink::replyUnsigned(reply), meterlink::replyByte(reply));
    run.finish(answered ? 0 : 1, 1);
}

void readCurrent(FlowState& state, const std::function<QDateTime()>& clock, NodeReading& reading,
                 RunLog& log) {
    OperationRun run(state, reading, log, QStringLiteral("current values"), currentValueRequests,
                     clock);
    markUnread(state.ParamValues, 256, 256 + 3);
    markUnread(state.ParamValues, 512, 512 + 12);
    const QString time = clock().toString(Qt::ISODate);
    readings::runCurrentValues(state, run.view);
    reading.current = currentMeterValues(state, time);
    run.finish(unansweredCount(reading.current), static_cast<int>(reading.current.size()));
}

template <typename Report>
void readArchive(FlowState& state, const std::function<QDateTime()>& clock, NodeReading& reading,
                 RunLog& log, const QString& name, int requests, QList<MeterValue>& into,
                 Report report) {
    OperationRun run(state, reading, log, name, requests, clock);
    collectInto(state, into);
    report(run.view);
    state.ArchiveTables.storedValueObserver = nullptr;
    run.finish(unansweredCount(into), static_cast<int>(into.size()));
}

// The daily report closes the current month at the day before the picked day, as the window
// does with the day in its picker; for the current month that is today, so the figures run to
// the end of yesterday. Any other month closes at its last day, whatever day is picked.
QDate dailyReportDay(const ReadChoice& choice, const std::function<QDateTime()>& clock) {
    const QDate today = clock().date();
    const QDate month = choice.dailyMonth;
    if (today.year() == month.year() && today.month() == month.month())
        return today;
    return month;
}

} // namespace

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
    // The observer points into `reading`; it must not outlive this call, also when a request
    // is cut short.
    struct ObserverReset {
        FlowState& state;
        ~ObserverReset() { state.ArchiveTables.storedValueObserver = nullptr; }
    } observerReset{state};

    if (!connectionStart(state, clock, reading, log))
        return;
    if (choice.parameters)
        readParameters(state, clock, reading, log);
    if (choice.clock)
        readClock(state, clock, reading, log);
    if (choice.current)
        readCurrent(state, clock, reading, log);
    if (choice.hourly)
        readArchive(state, clock, reading, log,
                    QStringLiteral("hourly ") + choice.hourlyDay.toString(Qt::ISODate),
                    26 * requestsPerRecord, reading.hourly, [&](const OperationView& view) {
                        archives::runHourlyReport(state, view, choice.hourlyDay);
                    });
    if (choice.daily)
        readArchive(state, clock, reading, log,
                    QStringLiteral("daily ") +
                        choice.dailyMonth.toString(QStringLiteral("yyyy-MM")),
                    (choice.dailyMonth.daysInMonth() + 2) * requestsPerRecord, reading.daily,
                    [&](const OperationView& view) {
                        archives::runDailyReport(state, view, dailyReportDay(choice, clock));
                    });
    if (choice.monthly)
        readArchive(state, clock, reading, log,
                    QStringLiteral("monthly ") +
                        choice.monthlyMonth.toString(QStringLiteral("yyyy-MM")),
                    requestsPerRecord, reading.monthly, [&](const OperationView& view) {
                        archives::runMonthlyReport(state, view, choice.monthlyMonth);
                    });
}

} // namespace vq530read
