#include "vq530read/batch_runner.h"

#include "meter/flow_state.h"
#include "meter/gsm/call_control.h"
#include "meter/link/frame_trace.h"
#include "meter/link/serial_line.h"
#include "meter/params/connection_start.h"
#include "platform/errors.h"
#include "platform/host_paths.h"
#include "platform/port_problem.h"
#include "platform/uart.h"
#include "store/readings_store.h"
#include "vq530read/call_line.h"
#include "vq530read/modem_call.h"
#include "vq530read/node_reader.h"
#include "vq530read/run_log.h"
#include "vq530read/stop_signals.h"
#include "vq530read/try_files.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

namespace vq530read {
namespace {

// Data bits 8, parity code 0, stop-bit code 0: "N,8,1", as the window opens the port.
constexpr std::uint8_t frameDataBits = 8;
constexpr std::uint8_t frameParity = 0;
constexpr std::uint8_t frameStopBits = 0;

// How much of a node one try answered, to keep the best of tries that all failed.
int answeredCount(const NodeReading& reading) {
    const auto answered = [](const auto& list) {
        return std::count_if(list.begin(), list.end(), [](const auto& r) { return r.answered; });
    };
    return static_cast<int>(answered(reading.parameters) + answered(reading.current) +
                            answered(reading.hourly) + answered(reading.daily) +
                            answered(reading.monthly)) +
           (reading.serial ? 1 : 0) + (reading.meterClock ? 1 : 0);
}

QString modemSilent() {
    return QStringLiteral("the modem does not answer");
}

QString stopReason() {
    switch (stopSignal()) {
    case SIGINT:
        return QStringLiteral("stopped by SIGINT");
    case SIGTERM:
        return QStringLiteral("stopped by SIGTERM");
    case SIGHUP:
        return QStringLiteral("stopped by SIGHUP");
    default:
        return QStringLiteral("stopped");
    }
}

class BatchRun {
public:
    BatchRun(const ReadPlan& plan, const RunEnvironment& environment)
        : plan(plan), env(environment),
          callLine(*environment.line, environment.portOpen, environment.stop),
          tryFiles(platform::hostPathOf(params::reportFolder)) {
        timing.connectTimeout = plan.connectTimeout;
        timing.escapeGuard = plan.escapeGuard;
        // Every wait on the line is cut into slices; between them a stop signal ends the
        // running request after its current try.
        platform::setUartIdleHook([this] {
            if (activeLink && env.stop && env.stop())
                activeLink->abortRequested = true;
        });
    }
    ~BatchRun() { platform::setUartIdleHook({}); }
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    RunResult run();

private:
    bool openPort();
    NodeReading readTarget(const ReadTarget& target);
    NodeReading settle(QList<std::pair<NodeReading, int>>& tries);
    void readOverCall(FlowState& state, NodeReading& reading);
    void readWatched(FlowState& state, NodeReading& reading, const QString& lostWhat,
                     QByteArrayView afterConnect = {});
    bool stopping() const { return env.stop && env.stop(); }
    QString budgetReason() const {
        return QStringLiteral("the node's time budget of %1 s ran out")
            .arg(static_cast<double>(plan.nodeBudget.count()) / 1000.0);
    }
    void log(const QString& text,
             platform::LogPriority priority = platform::LogPriority::Info) const {
        env.log->line(text, priority);
    }

    const ReadPlan& plan;
    const RunEnvironment& env;
    CallLine callLine;
    CallTiming timing;
    meterlink::Link* activeLink = nullptr;
    bool portFailed = false;
    bool modemChecked = false;
    bool modemDead = false; // the modem did not answer "AT": no node can be called
    TryFiles tryFiles;
};

bool BatchRun::openPort() {
    const LineChoice& line = plan.line;
    if (env.portOpen && env.portOpen(line.port))
        return true;
    if (env.line->open(line.port, line.speed, frameDataBits, frameParity, frameStopBits) == 0)
        return true;
    log(QStringLiteral("cannot open the port: ") +
            platform::portProblemEnglish(platform::diagnosePort(line.port)),
        platform::LogPriority::Error);
    portFailed = true;
    return false;
}

void BatchRun::readWatched(FlowState& state, NodeReading& reading, const QString& lostWhat,
                           QByteArrayView afterConnect) {
    callLine.watchCall(&state.link, afterConnect);
    activeLink = &state.link;
    const meterlink::LinkStats before = state.link.stats;
    try {
        readNode(state, plan.choice, env.clock, reading, *env.log);
    } catch (const meterlink::ExchangeAborted&) {
        if (state.link.echo.echoing())
            reading.failures << echoFailure();
        else if (callLine.callDropped())
            reading.failures << QStringLiteral("the call dropped (NO CARRIER)");
        else if (callLine.lineLost())
            reading.failures << QStringLiteral("the line was lost: ") + lostWhat;
        else if (state.link.gaveUp())
            reading.failures << QStringLiteral("the meter stopped answering: %1 values in a row "
                                               "had no answer on any try")
                                    .arg(state.link.failedInARow);
        else if (callLine.budgetSpent())
            reading.failures << budgetReason();
        else
            reading.failures << stopReason();
    } catch (const platform::PlatformError& error) {
        reading.failures << error.message();
    }
    // What was asked of the meter, however the reading ended.
    store::MeterRead counted;
    store::setLinkCounters(counted, before, state.link.stats);
    reading.requests = counted.requests;
    reading.retries = counted.retries;
    reading.timeouts = counted.timeouts;
    activeLink = nullptr;
    callLine.watchCall(nullptr);
    try {
        params::closeReportFiles(state.reports);
    } catch (const platform::PlatformError& error) {
        reading.failures << error.message();
    }
}

void BatchRun::readOverCall(FlowState& state, NodeReading& reading) {
    const ReadTarget& target = reading.target;
    if (target.phone.trimmed().isEmpty()) {
        reading.failures << QStringLiteral("no phone entry in the node file");
        log(targetLabel(target) + QStringLiteral(": FAILED, no phone entry in the node file"),
            platform::LogPriority::Error);
        return;
    }
    reading.dialled = target.phone.left(gsm::dialTextLength);
    if (reading.dialled != target.phone)
        log(targetLabel(target) +
                QStringLiteral(": the phone entry \"%1\" is longer than the dial field's %2 "
                               "characters and was cut")
                    .arg(target.phone, QString::number(gsm::dialTextLength)),
            platform::LogPriority::Warning);
    log(targetLabel(target) + QStringLiteral(": dialling ") + reading.dialled);
    // The budget counts from the dial: a dial that outlasts it fails the node at its end.
    CallTiming dialTiming = timing;
    const bool budgeted = plan.nodeBudget.count() > 0 && plan.nodeBudget < timing.connectTimeout;
    if (budgeted)
        dialTiming.connectTimeout = plan.nodeBudget;
    std::optional<meterlink::TraceOperation> traced(std::in_place, env.trace,
                                                    QStringLiteral("dial"));
    const DialOutcome dial = dialNode(state.link, reading.dialled, dialTiming, env.stop);
    traced.reset();
    const QString seconds = QString::number(dial.seconds, 'f', 1);
    if (dial.answer.state == DialState::Connected) {
        log(targetLabel(target) + QStringLiteral(": ") + dial.answer.reason +
            QStringLiteral(" after ") + seconds + QStringLiteral(" s"));
        readWatched(state, reading, QStringLiteral("the modem's port closed"), dial.afterAnswer);
    } else {
        QString why = dial.stopped                ? stopReason()
                      : dial.timedOut && budgeted ? budgetReason()
                      : dial.timedOut ? QStringLiteral("no answer from the modem within %1 s")
                                            .arg(timing.connectTimeout.count() / 1000)
                                      : dial.answer.reason;
        reading.failures << QStringLiteral("the call did not come up: ") + why;
        log(targetLabel(target) + QStringLiteral(": FAILED, the call did not come up: ") + why +
                QStringLiteral(" after ") + seconds + QStringLiteral(" s"),
            platform::LogPriority::Error);
    }
    // The hang-up is never cut short by the budget; after a refused dial it needs no escape.
    callLine.setDeadline(std::nullopt);
    traced.emplace(env.trace, QStringLiteral("hang-up"));
    const HangUpOutcome end =
        endCall(state.link, callLine, timing, dial.answer.state == DialState::Refused);
    traced.reset();
    log(targetLabel(target) + QStringLiteral(": call ended") +
            (end.hangUpConfirmed ? QString()
                                 : QStringLiteral(" (the modem did not confirm the hang-up)")),
        end.hangUpConfirmed ? platform::LogPriority::Info : platform::LogPriority::Warning);
}

NodeReading BatchRun::readTarget(const ReadTarget& target) {
    NodeReading reading;
    reading.target = target;
    reading.pcTime = env.clock().toString(Qt::ISODate);
    if (!openPort()) {
        reading.failures << QStringLiteral("the port did not open");
        return reading;
    }
    auto state = std::make_unique<FlowState>();
    LineChoice line = plan.line;
    if (target.address)
        line.address = *target.address;
    prepareFlowState(*state, line);
    state->link.line = &callLine;
    state->link.giveUpAfter = plan.giveUpAfter;
    state->link.trace = env.trace;
    if (env.trace)
        env.trace->setNode(plan.viaModem ? targetLabel(target) : QString());
    if (plan.viaModem && !modemChecked) {
        modemChecked = true;
        const meterlink::TraceOperation traced(env.trace, QStringLiteral("modem check"));
        if (!modemAnswers(state->link, plan.modemCheckWait)) {
            modemDead = true;
            log(QStringLiteral("the modem on COM%1 does not answer \"AT\" within %2 s; no node "
                               "is called")
                    .arg(static_cast<int>(plan.line.port))
                    .arg(static_cast<double>(plan.modemCheckWait.count()) / 1000.0),
                platform::LogPriority::Error);
            reading.failures << modemSilent();
            return reading;
        }
    }
    if (plan.nodeBudget.count() > 0)
        callLine.setDeadline(std::chrono::steady_clock::now() + plan.nodeBudget);
    if (plan.viaModem)
        readOverCall(*state, reading);
    else
        readWatched(*state, reading, QStringLiteral("the port closed"));
    callLine.setDeadline(std::nullopt);
    if (!reading.ok())
        log(targetLabel(target) + QStringLiteral(": FAILED: ") +
                reading.failures.join(QStringLiteral("; ")),
            platform::LogPriority::Error);
    return reading;
}

// Of a node's tries, the one reported: the last when it read the node, else the one that
// answered most (the later of equals). The report files keep only that try's blocks.
NodeReading BatchRun::settle(QList<std::pair<NodeReading, int>>& tries) {
    if (tries.isEmpty())
        return {};
    qsizetype kept = tries.size() - 1;
    if (!tries[kept].first.ok())
        for (qsizetype i = tries.size() - 1; i >= 0; --i)
            if (answeredCount(tries[i].first) > answeredCount(tries[kept].first))
                kept = i;
    NodeReading reading = tries[kept].first;
    // The link's counters are the node's: every try of it counts.
    const auto add = [](std::optional<int>& total, const std::optional<int>& more) {
        if (more)
            total = total.value_or(0) + *more;
    };
    for (qsizetype i = 0; i < tries.size(); ++i) {
        if (i == kept)
            continue;
        add(reading.requests, tries[i].first.requests);
        add(reading.retries, tries[i].first.retries);
        add(reading.timeouts, tries[i].first.timeouts);
        for (const QString& problem : tryFiles.remove(tries[i].second)) {
            log(targetLabel(reading.target) + QStringLiteral(": ") + problem,
                platform::LogPriority::Error);
            reading.failures << problem;
        }
    }
    if (tries.size() > 1)
        log(targetLabel(reading.target) +
            QStringLiteral(": the report files keep try %1 of %2").arg(kept + 1).arg(tries.size()));
    tries.clear();
    return reading;
}

RunResult BatchRun::run() {
    RunResult result;
    QList<QList<std::pair<NodeReading, int>>> tries(plan.targets.size());
    QList<int> pending;
    for (const QString& notice : plan.notices)
        log(notice, platform::LogPriority::Warning);
    for (int i = 0; i < plan.targets.size(); ++i) {
        NodeReading unread;
        unread.target = plan.targets[i];
        result.readings << unread;
        // A node that cannot be called is named now and fails without a call or a retry.
        if (const QString& fault = unread.target.fault; !fault.isEmpty()) {
            log(fault + QStringLiteral("; ") + targetLabel(unread.target) +
                    QStringLiteral(" is not called"),
                platform::LogPriority::Error);
            result.readings.last().failures << fault;
            if (env.nodeDone)
                env.nodeDone(result.readings.last());
        } else {
            pending << i;
        }
    }
    for (int round = 0; round <= plan.retries && !pending.isEmpty(); ++round) {
        if (round > 0)
            log(QStringLiteral("retry round %1 of %2 for %3 node(s)")
                    .arg(round)
                    .arg(plan.retries)
                    .arg(pending.size()));
        QList<int> failed;
        for (const int index : pending) {
            if (stopping() || portFailed || modemDead) {
                failed << index;
                continue;
            }
            tryFiles.beforeTry();
            NodeReading reading = readTarget(plan.targets[index]);
            const int tryId = tryFiles.afterTry(reading.reportStamp);
            const bool read = reading.ok();
            tries[index] << std::pair{std::move(reading), tryId};
            const bool last = round == plan.retries || stopping() || portFailed || modemDead;
            if (read || last) {
                result.readings[index] = settle(tries[index]);
                if (env.nodeDone)
                    env.nodeDone(result.readings[index]);
            } else {
                failed << index;
            }
        }
        pending = failed;
        if (stopping() || portFailed || modemDead)
            break;
    }
    // Nodes that a stop, a dead port or a silent modem kept from their last try.
    for (const int index : pending) {
        NodeReading& reading = result.readings[index];
        if (!tries[index].isEmpty())
            reading = settle(tries[index]);
        if (reading.ok())
            reading.failures << (portFailed  ? QStringLiteral("the port did not open")
                                 : modemDead ? modemSilent()
                                             : QStringLiteral("not read: ") + stopReason());
        if (env.nodeDone)
            env.nodeDone(reading);
    }
    result.stopped = stopping();
    result.portFailed = portFailed;
    int failedCount = 0;
    for (const NodeReading& reading : result.readings)
        if (!reading.ok()) {
            ++failedCount;
            log(QStringLiteral("failed: ") + targetLabel(reading.target) + QStringLiteral(": ") +
                    reading.failures.join(QStringLiteral("; ")),
                platform::LogPriority::Error);
        }
    log(QStringLiteral("%1 of %2 read")
            .arg(result.readings.size() - failedCount)
            .arg(result.readings.size()));
    // A stop that came once every node was read (during the last hang-up) costs nothing.
    result.exitCode = failedCount == 0 ? 0 : 1;
    return result;
}

} // namespace

RunResult runBatch(const ReadPlan& plan, const RunEnvironment& environment) {
    BatchRun run(plan, environment);
    return run.run();
}

} // namespace vq530read
