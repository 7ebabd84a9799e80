#include "vq530read/batch_runner.h"

#include "meter/flow_state.h"
#include "meter/gsm/call_control.h"
#include "meter/link/frame_trace.h"
#include "meter/link/serial_line.h"
#include "meter/link/tcp_line.h"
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
#include "vq530read/shared_night.h"
#include "vq530read/stop_signals.h"
#include "vq530read/tcp_target.h"
#include "vq530read/try_files.h"

#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vq530read {
namespace {

// Data bits 8, parity code 0, stop-bit code 0: "N,8,1", as the window opens the port.
constexpr std::uint8_t frameDataBits = 8;
constexpr std::uint8_t frameParity = 0;
constexpr std::uint8_t frameStopBits = 0;
// How often nodes that another host holds are asked for again.
constexpr auto heldNodesPoll = std::chrono::seconds(2);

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

QString modemRefusal(const QString& answer) {
    return QStringLiteral("the modem answers \"%1\" to \"AT\"").arg(answer);
}

QString modemPortClosed() {
    return QStringLiteral("the modem's port closed");
}

// The modem's port went away (the adapter pulled out, the device gone) before its call stood.
QString lineLostReason() {
    return QStringLiteral("the line was lost: ") + modemPortClosed();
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

class BatchRun;

// One line of the run, the direct line or one of the PC's modems, and what it keeps from node
// to node: its port, whether its modem answered, the call being read over it.
class LineWorker {
public:
    LineWorker(BatchRun& run, LineChoice line, int index, meterlink::FrameTrace* trace);
    LineWorker(const LineWorker&) = delete;
    LineWorker& operator=(const LineWorker&) = delete;

    NodeReading readTarget(const ReadTarget& target);
    // Asked between the slices of every wait on this line's port, in the thread reading it.
    void whileWaiting() {
        if (activeLink && stopping())
            activeLink->stop.request();
    }
    // No node can be read over this line any more.
    bool unusable() const { return portFailed || modemDead; }
    bool portNotOpened() const { return portFailed; }
    QString unusableReason() const {
        return portFailed               ? portFailure()
               : modemRefused.isEmpty() ? modemSilent()
                                        : modemRefusal(modemRefused);
    }
    static QString portFailure() { return QStringLiteral("the port did not open"); }
    const LineChoice& choice() const { return line; }
    const int index;
    bool takingNodes = true; // the run's to change, under its lock
    // This line's part in a night shared with other hosts; none when the night is not shared.
    std::unique_ptr<SharedNight> night;
    // Whether this line asked the other hosts before it took a node; set in its thread before
    // it takes any.
    bool sharesNight = false;

private:
    bool openPort();
    void readOverCall(FlowState& state, NodeReading& reading);
    void readWatched(CallLine& over, FlowState& state, NodeReading& reading,
                     const QString& lostWhat, QByteArrayView afterConnect = {});
    NodeReading readOverTcp(const ReadTarget& target);
    std::unique_ptr<FlowState> prepareState(const ReadTarget& target, CallLine& over);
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
    const LineChoice line;
    const bool oneOfSeveral;
    meterlink::FrameTrace* trace;
    CallLine callLine;
    CallTiming timing;
    meterlink::Link* activeLink = nullptr;
    // Set by this line's thread, read by the others' when they deal the nodes.
    std::atomic<bool> portFailed = false;
    bool modemChecked = false;
    std::atomic<bool> modemDead = false; // the modem did not answer "AT": nothing is called over it
    QString modemRefused;                // what it answered instead of OK, if anything
};

// Deals the nodes to the lines: each free line takes the next node of the round, so several
// modems read at once, one call each. The nodes that failed are dealt again in the next
// round, after all the others, each preferably to a line other than the one it failed on.
// Every node's reading is handed to RunEnvironment::nodeDone in the thread that called
// runBatch, in the order the nodes end.
class BatchRun {
public:
    BatchRun(const ReadPlan& plan, const RunEnvironment& environment);
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    RunResult run();

    const ReadPlan& plan;
    const RunEnvironment& env;

private:
    struct Try {
        NodeReading reading;
        int filesId = 0;
    };
    struct Slot {
        QList<Try> tries;
        int lastLine = -1;
    };

    void readOver(LineWorker& worker);
    std::optional<int> nextNode(LineWorker& worker, std::unique_lock<std::mutex>& lock);
    std::optional<qsizetype> pickFor(const LineWorker& worker) const;
    bool mayTake(const LineWorker& worker, int index) const;
    // Whether a line other than `besides` still takes nodes and may call node `index`.
    bool lineTakes(int index, const LineWorker* besides = nullptr) const;
    // A meter on the network, connected to without the modem.
    bool overNetwork(int index) const { return !plan.targets[index].tcpHost.isEmpty(); }
    bool networkNodesLeft() const;
    void failNodesWithoutModem(const LineWorker& worker);
    void finishTry(int index, const LineWorker& worker, NodeReading reading,
                   const TryFiles::Sizes& before);
    NodeReading settle(QList<Try>& tries);
    void deliver(const NodeReading& reading) { done.push_back(reading); }
    void handOnDone(std::unique_lock<std::mutex>& lock);
    bool everyLineUnusable() const;
    bool stopping() const { return env.stop && env.stop(); }
    void log(const QString& text,
             platform::LogPriority priority = platform::LogPriority::Info) const {
        env.log->line(text, priority);
    }

    std::vector<std::unique_ptr<LineWorker>> workers;
    std::mutex mutex;
    std::condition_variable changed;
    TryFiles tryFiles;
    RunResult result;
    QList<Slot> nodeTries;
    int round = 0;
    QList<int> pending; // of this round, not dealt yet
    QList<int> failed;  // for the next round
    int inFlight = 0;   // nodes being read now
    QList<int> held;    // of this round, held by another host for now
    // Never taken, and no modem of their group is left to call them: in a shared night, the
    // other hosts' to read, told once the run is over.
    QList<int> withoutModem;
    QList<bool> elsewhere;       // read, or tried and failed, by another host this night
    QList<bool> failedElsewhere; // of those, the ones that failed there
    QList<bool> heldNamed;       // found held by another host, and told so in the log
    int linesLeft = 0;           // lines still taking nodes
    const LineWorker* lastUnusable = nullptr;
    std::deque<NodeReading> done; // readings not yet handed on
};

LineWorker::LineWorker(BatchRun& run, LineChoice line, int index, meterlink::FrameTrace* trace)
    : index(index), plan(run.plan), env(run.env), line(std::move(line)),
      oneOfSeveral(!run.plan.otherModems.isEmpty()), trace(trace),
      callLine(*run.env.line, run.env.portOpen, run.env.stop) {
    timing.connectTimeout = plan.connectTimeout;
    timing.escapeGuard = plan.escapeGuard;
}

bool LineWorker::openPort() {
    if (env.portOpen && env.portOpen(line.port))
        return true;
    if (env.line->open(line.port, line.speed, frameDataBits, frameParity, frameStopBits) == 0)
        return true;
    log((oneOfSeveral ? QStringLiteral("cannot open COM%1: ").arg(static_cast<int>(line.port))
                      : QStringLiteral("cannot open the port: ")) +
            platform::portProblemEnglish(platform::diagnosePort(line.port)),
        platform::LogPriority::Error);
    portFailed = true;
    return false;
}

void LineWorker::readWatched(CallLine& over, FlowState& state, NodeReading& reading,
                             const QString& lostWhat, QByteArrayView afterConnect) {
    over.watchCall(&state.link, afterConnect);
    activeLink = &state.link;
    const meterlink::LinkStats before = state.link.stats;
    try {
        readNode(state, plan.choice, env.clock, reading, *env.log, env.missing);
    } catch (const meterlink::ExchangeAborted&) {
        if (state.link.echo.echoing())
            reading.failures << echoFailure();
        else if (over.callDropped())
            reading.failures << QStringLiteral("the call dropped (NO CARRIER)");
        else if (over.lineLost())
            reading.failures << QStringLiteral("the line was lost: ") + lostWhat;
        else if (state.link.gaveUp())
            reading.failures << QStringLiteral("the meter stopped answering: %1 values in a row "
                                               "had no answer on any try")
                                    .arg(state.link.failedInARow);
        else if (over.budgetSpent())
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
    over.watchCall(nullptr);
    try {
        params::closeReportFiles(state.reports);
    } catch (const platform::PlatformError& error) {
        reading.failures << error.message();
    }
}

void LineWorker::readOverCall(FlowState& state, NodeReading& reading) {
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
    log(targetLabel(target) + QStringLiteral(": dialling ") + reading.dialled +
        (oneOfSeveral ? QStringLiteral(" on COM%1").arg(static_cast<int>(line.port)) : QString()));
    // The budget counts from the dial: a dial that outlasts it fails the node at its end.
    CallTiming dialTiming = timing;
    const bool budgeted = plan.nodeBudget.count() > 0 && plan.nodeBudget < timing.connectTimeout;
    if (budgeted)
        dialTiming.connectTimeout = plan.nodeBudget;
    std::optional<meterlink::TraceOperation> traced(std::in_place, trace, QStringLiteral("dial"));
    const DialOutcome dial = dialNode(state.link, callLine, reading.dialled, dialTiming, env.stop);
    traced.reset();
    const QString seconds = QString::number(dial.seconds, 'f', 1);
    if (dial.answer.state == DialState::Connected) {
        log(targetLabel(target) + QStringLiteral(": ") + dial.answer.reason +
            QStringLiteral(" after ") + seconds + QStringLiteral(" s"));
        readWatched(callLine, state, reading, modemPortClosed(), dial.afterAnswer);
    } else {
        QString why = dial.stopped                ? stopReason()
                      : dial.lineLost             ? lineLostReason()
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
    traced.emplace(trace, QStringLiteral("hang-up"));
    const HangUpOutcome end =
        endCall(state.link, callLine, timing, dial.answer.state == DialState::Refused);
    traced.reset();
    log(targetLabel(target) + QStringLiteral(": call ended") +
            (end.hangUpConfirmed ? QString()
                                 : QStringLiteral(" (the modem did not confirm the hang-up)")),
        end.hangUpConfirmed ? platform::LogPriority::Info : platform::LogPriority::Warning);
    // A modem that said nothing to the dial, the escape and the hang-up may have died in the
    // night: one that does not answer "AT" either is dialled over no more, or every node left
    // would cost the connect time-out and the hang-up's waits.
    if (dial.timedOut && dial.silent && !end.escapeConfirmed && !end.hangUpConfirmed &&
        !stopping()) {
        traced.emplace(trace, QStringLiteral("modem check"));
        if (!checkModem(state.link, callLine, plan.modemCheckWait).ok) {
            modemDead = true;
            log(QStringLiteral("the modem on COM%1 stopped answering (nothing to the dial, the "
                               "hang-up and \"AT\"); no further node is called%2")
                    .arg(static_cast<int>(line.port))
                    .arg(oneOfSeveral ? QStringLiteral(" over it") : QString()),
                platform::LogPriority::Error);
        }
    }
}

std::unique_ptr<FlowState> LineWorker::prepareState(const ReadTarget& target, CallLine& over) {
    auto state = std::make_unique<FlowState>();
    LineChoice meterLine = line;
    if (target.address)
        meterLine.address = *target.address;
    prepareFlowState(*state, meterLine);
    state->link.line = &over;
    state->link.giveUpAfter = plan.giveUpAfter;
    state->link.trace = trace;
    if (trace)
        trace->setNode(plan.viaModem || !target.tcpHost.isEmpty() ? targetLabel(target)
                                                                  : QString());
    return state;
}

// A meter behind a converter on the network: connected to, read as over a direct line, and
// let go. A connection refused or lost fails the node as a dropped call does.
NodeReading LineWorker::readOverTcp(const ReadTarget& target) {
    NodeReading reading;
    reading.target = target;
    reading.begin(env.clock());
    const QString peer = tcpAddressText(target.tcpHost, target.tcpPort);
    meterlink::TcpLine tcp(target.tcpHost.toStdString(), target.tcpPort,
                           plan.nodeBudget.count() > 0
                               ? std::min(plan.connectTimeout, plan.nodeBudget)
                               : plan.connectTimeout,
                           env.stop);
    CallLine overTcp(
        tcp, [&tcp](std::uint8_t) { return tcp.isOpen(); }, env.stop);
    auto state = prepareState(target, overTcp);
    log(targetLabel(target) + QStringLiteral(": connecting to ") + peer);
    const auto start = std::chrono::steady_clock::now();
    if (plan.nodeBudget.count() > 0)
        overTcp.setDeadline(start + plan.nodeBudget);
    std::optional<meterlink::TraceOperation> traced(std::in_place, trace,
                                                    QStringLiteral("connect"));
    const bool connected = tcp.open(0, line.speed, frameDataBits, frameParity, frameStopBits) == 0;
    traced.reset();
    const QString seconds = QString::number(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 'f', 1);
    if (!connected) {
        const QString why = stopping() ? stopReason() : QString::fromStdString(tcp.problem());
        reading.failures << QStringLiteral("the connection did not come up: ") + why;
        log(targetLabel(target) + QStringLiteral(": FAILED, the connection did not come up: ") +
                why + QStringLiteral(" after ") + seconds + QStringLiteral(" s"),
            platform::LogPriority::Error);
        return reading;
    }
    log(targetLabel(target) + QStringLiteral(": connected after ") + seconds +
        QStringLiteral(" s"));
    readWatched(overTcp, *state, reading, QStringLiteral("the connection closed"));
    tcp.close(0);
    log(targetLabel(target) + QStringLiteral(": connection closed"));
    if (!reading.ok())
        log(targetLabel(target) + QStringLiteral(": FAILED: ") +
                reading.failures.join(QStringLiteral("; ")),
            platform::LogPriority::Error);
    return reading;
}

NodeReading LineWorker::readTarget(const ReadTarget& target) {
    if (!target.tcpHost.isEmpty())
        return readOverTcp(target);
    NodeReading reading;
    reading.target = target;
    reading.begin(env.clock());
    if (!openPort()) {
        reading.failures << portFailure();
        return reading;
    }
    auto state = prepareState(target, callLine);
    if (plan.viaModem && !modemChecked) {
        modemChecked = true;
        std::optional<meterlink::TraceOperation> traced;
        traced.emplace(trace, QStringLiteral("modem check"));
        ModemCheck check = checkModem(state->link, callLine, plan.modemCheckWait);
        // modemprep sets the modems to ignore DTR (AT&D0): a reader that was killed, or a PC
        // that went down, during a call leaves the modem in it, passing "AT" on to the meter.
        // Ended as any call is, it answers again.
        if (!check.ok && check.refusal.isEmpty() && !stopping()) {
            traced.emplace(trace, QStringLiteral("hang-up"));
            const HangUpOutcome end = endCall(state->link, callLine, timing);
            traced.emplace(trace, QStringLiteral("modem check"));
            if (end.escapeConfirmed || end.hangUpConfirmed)
                check = checkModem(state->link, callLine, plan.modemCheckWait);
            if (check.ok)
                log(QStringLiteral("the modem on COM%1 did not answer \"AT\" until the call it "
                                   "was still in was ended (\"+++\", \"ATH\")")
                        .arg(static_cast<int>(line.port)),
                    platform::LogPriority::Warning);
        }
        if (!check.ok) {
            modemRefused = check.refusal;
            modemDead = true;
            const QString what =
                check.refusal.isEmpty()
                    ? QStringLiteral("does not answer \"AT\" within %1 s")
                          .arg(static_cast<double>(plan.modemCheckWait.count()) / 1000.0)
                    : QStringLiteral("answers \"%1\" to \"AT\"").arg(check.refusal);
            log(QStringLiteral("the modem on COM%1 %2; no node is called%3")
                    .arg(static_cast<int>(line.port))
                    .arg(what, oneOfSeveral ? QStringLiteral(" over it") : QString()),
                platform::LogPriority::Error);
            reading.failures << unusableReason();
            return reading;
        }
    }
    if (plan.nodeBudget.count() > 0)
        callLine.setDeadline(std::chrono::steady_clock::now() + plan.nodeBudget);
    if (plan.viaModem)
        readOverCall(*state, reading);
    else
        readWatched(callLine, *state, reading, QStringLiteral("the port closed"));
    callLine.setDeadline(std::nullopt);
    if (!reading.ok())
        log(targetLabel(target) + QStringLiteral(": FAILED: ") +
                reading.failures.join(QStringLiteral("; ")),
            platform::LogPriority::Error);
    return reading;
}

BatchRun::BatchRun(const ReadPlan& plan, const RunEnvironment& environment)
    : plan(plan), env(environment), tryFiles(platform::hostPathOf(params::reportFolder)) {
    QList<LineChoice> lines{plan.line};
    lines << plan.otherModems;
    for (int i = 0; i < lines.size(); ++i)
        workers.push_back(std::make_unique<LineWorker>(
            *this, lines[i], i, i == 0 ? env.trace : env.otherModemTraces.value(i - 1, nullptr)));
}

// Of a node's tries, the one reported: the last when it read the node, else the one that
// answered most (the later of equals). The report files keep only that try's blocks.
NodeReading BatchRun::settle(QList<Try>& tries) {
    if (tries.isEmpty())
        return {};
    qsizetype kept = tries.size() - 1;
    if (!tries[kept].reading.ok())
        for (qsizetype i = tries.size() - 1; i >= 0; --i)
            if (answeredCount(tries[i].reading) > answeredCount(tries[kept].reading))
                kept = i;
    NodeReading reading = tries[kept].reading;
    // The link's counters are the node's: every try of it counts.
    const auto add = [](std::optional<int>& total, const std::optional<int>& more) {
        if (more)
            total = total.value_or(0) + *more;
    };
    for (qsizetype i = 0; i < tries.size(); ++i) {
        if (i == kept)
            continue;
        add(reading.requests, tries[i].reading.requests);
        add(reading.retries, tries[i].reading.retries);
        add(reading.timeouts, tries[i].reading.timeouts);
        for (const QString& problem : tryFiles.remove(tries[i].filesId)) {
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

bool BatchRun::everyLineUnusable() const {
    return std::all_of(workers.begin(), workers.end(),
                       [](const auto& worker) { return worker->unusable(); });
}

// Whether `worker` may read node `index`: a node of a modem group only over the modems of its
// group, and once its modem is lost only the meters on the network, which need no modem.
bool BatchRun::mayTake(const LineWorker& worker, int index) const {
    if (worker.unusable() && !overNetwork(index))
        return false;
    const QString& group = plan.targets[index].group;
    return !plan.modemGroups || group.isEmpty() || worker.choice().groups.contains(group);
}

bool BatchRun::lineTakes(int index, const LineWorker* besides) const {
    return std::any_of(workers.begin(), workers.end(), [&](const auto& line) {
        return line.get() != besides && line->takingNodes && mayTake(*line, index);
    });
}

bool BatchRun::networkNodesLeft() const {
    const auto any = [this](const QList<int>& nodes) {
        return std::any_of(nodes.begin(), nodes.end(),
                           [this](int index) { return overNetwork(index); });
    };
    return any(pending) || any(failed) || any(held);
}

// The node of the round that `worker` is to read, if any: one it may call and, in a retry
// round, preferably one that failed on another line; a node that failed on this line is left
// to another line while such a line still takes nodes.
std::optional<qsizetype> BatchRun::pickFor(const LineWorker& worker) const {
    for (qsizetype i = 0; i < pending.size(); ++i)
        if (mayTake(worker, pending[i]) &&
            (round == 0 || nodeTries[pending[i]].lastLine != worker.index))
            return i;
    for (qsizetype i = 0; i < pending.size(); ++i)
        if (mayTake(worker, pending[i]) && !lineTakes(pending[i], &worker))
            return i;
    return std::nullopt;
}

// Nodes none of whose modems (of their group, or at all) can call any more fail now, with the
// reason, instead of waiting for a modem that will not come while the meters on the network
// are read; in a shared night one never taken waits for the end of the run, where it is left
// to the other hosts, and one tried here is this host's failure and given back at once.
void BatchRun::failNodesWithoutModem(const LineWorker& worker) {
    for (qsizetype i = 0; i < pending.size();) {
        const int index = pending[i];
        const QString& group = plan.targets[index].group;
        const bool ofGroup = plan.modemGroups && !group.isEmpty();
        if ((!ofGroup && !everyLineUnusable()) || lineTakes(index)) {
            ++i;
            continue;
        }
        pending.removeAt(i);
        NodeReading& reading = result.readings[index];
        const bool tried = !nodeTries[index].tries.isEmpty();
        if (tried)
            reading = settle(nodeTries[index].tries);
        const QString why =
            ofGroup ? QStringLiteral("no modem of the group \"%1\" is left to call it").arg(group)
            : lastUnusable ? lastUnusable->unusableReason()
                           : LineWorker::portFailure();
        reading.failures << why;
        if (env.shareNight && !tried) {
            withoutModem << index;
            continue;
        }
        // Held by this host since its try, for a retry no modem of it can make.
        if (worker.night)
            worker.night->release(plan.targets[index]);
        log(targetLabel(reading.target) + QStringLiteral(": FAILED, ") + why,
            platform::LogPriority::Error);
        deliver(reading);
    }
}

std::optional<int> BatchRun::nextNode(LineWorker& worker, std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (stopping() || (worker.unusable() && !networkNodesLeft()))
            return std::nullopt;
        failNodesWithoutModem(worker);
        if (!pending.isEmpty()) {
            if (const auto pick = pickFor(worker)) {
                const int index = pending.takeAt(*pick);
                switch (worker.night ? worker.night->claim(plan.targets[index])
                                     : store::Claim::Mine) {
                case store::Claim::Done:
                    elsewhere[index] = true;
                    log(targetLabel(plan.targets[index]) +
                        QStringLiteral(": read by another host this night"));
                    continue;
                case store::Claim::GivenUp:
                    elsewhere[index] = failedElsewhere[index] = true;
                    log(targetLabel(plan.targets[index]) +
                        QStringLiteral(": failed on another host this night, named in its log"));
                    continue;
                case store::Claim::Held:
                    // Once: the wait can last the other host's whole lease, which without a
                    // word would look like a reader that hangs.
                    if (!std::exchange(heldNamed[index], true))
                        log(targetLabel(plan.targets[index]) +
                            QStringLiteral(": held by another host; waiting until it is done "
                                           "with it or its lease has run out"));
                    held << index;
                    continue;
                default:
                    ++inFlight;
                    return index;
                }
            }
        } else if (!held.isEmpty()) {
            // Nodes another host is reading: asked again once in a while, until that host is
            // done with them or its lease has run out and they are this host's to read.
            changed.wait_for(lock, heldNodesPoll);
            pending << std::exchange(held, {});
            continue;
        } else if (inFlight == 0) {
            if (failed.isEmpty() || round >= plan.retries)
                return std::nullopt;
            ++round;
            pending = std::exchange(failed, {});
            log(QStringLiteral("retry round %1 of %2 for %3 node(s)")
                    .arg(round)
                    .arg(plan.retries)
                    .arg(pending.size()));
            continue;
        }
        // The round's last nodes are being read, or are another line's to take: wait for them.
        changed.wait(lock);
    }
}

void BatchRun::finishTry(int index, const LineWorker& worker, NodeReading reading,
                         const TryFiles::Sizes& before) {
    // A line turns unusable only before it calls (its port did not open, its modem did not
    // answer "AT") or when its modem placed no call (it said nothing to the dial): it has not
    // tried the node, which goes back to the round for a line that still calls.
    if (worker.unusable() && !overNetwork(index) && lineTakes(index, &worker)) {
        lastUnusable = &worker;
        if (worker.night)
            worker.night->release(plan.targets[index]);
        pending.prepend(index);
        --inFlight;
        return;
    }
    const int filesId = tryFiles.afterTry(before, reading.reportStamp);
    const bool read = reading.ok();
    Slot& slot = nodeTries[index];
    slot.tries << Try{std::move(reading), filesId};
    slot.lastLine = worker.index;
    if (worker.unusable())
        lastUnusable = &worker;
    const bool last =
        round == plan.retries || stopping() || (everyLineUnusable() && !overNetwork(index));
    if (read || last) {
        result.readings[index] = settle(slot.tries);
        // A node that a stop or this host's lost line kept from being read is another host's
        // to read this night, not done.
        if (worker.night && !read && (stopping() || worker.unusable()))
            worker.night->release(plan.targets[index]);
        else if (worker.night)
            worker.night->finish(plan.targets[index], result.readings[index].ok());
        deliver(result.readings[index]);
    } else {
        failed << index;
    }
    --inFlight;
}

// Hands the finished readings on, without holding the lock while a consumer writes them.
void BatchRun::handOnDone(std::unique_lock<std::mutex>& lock) {
    while (!done.empty()) {
        const NodeReading finished = std::move(done.front());
        done.pop_front();
        lock.unlock();
        if (env.nodeDone)
            env.nodeDone(finished);
        lock.lock();
    }
}

void BatchRun::readOver(LineWorker& worker) {
    // Every wait on the line is cut into slices; between them a stop signal ends the running
    // request after its current try.
    platform::setUartIdleHook([&worker] { worker.whileWaiting(); });
    if (env.shareNight)
        worker.night = env.shareNight();
    worker.sharesNight = worker.night && worker.night->shared();
    const bool alone = workers.size() == 1;
    std::unique_lock lock(mutex);
    while (const std::optional<int> index = nextNode(worker, lock)) {
        const ReadTarget target = plan.targets[*index];
        lock.unlock();
        const TryFiles::Sizes before = tryFiles.beforeTry();
        std::optional<SharedNight::Renewal> renewing;
        if (worker.night)
            renewing.emplace(*worker.night, target);
        NodeReading reading = worker.readTarget(target);
        renewing.reset();
        lock.lock();
        finishTry(*index, worker, std::move(reading), before);
        changed.notify_all();
        if (alone)
            handOnDone(lock);
    }
    // The nodes that wait for a retry this host will not make are given back.
    if (worker.night && (stopping() || everyLineUnusable()))
        for (const int index : failed)
            worker.night->release(plan.targets[index]);
    worker.takingNodes = false;
    --linesLeft;
    changed.notify_all();
    lock.unlock();
    // A port, and a database connection, belong to the thread that opened them.
    if (!alone)
        env.line->release(worker.choice().port);
    worker.night.reset();
    platform::setUartIdleHook({});
}

RunResult BatchRun::run() {
    for (const QString& notice : plan.notices)
        log(notice, platform::LogPriority::Warning);
    nodeTries.resize(plan.targets.size());
    elsewhere.fill(false, plan.targets.size());
    failedElsewhere.fill(false, plan.targets.size());
    heldNamed.fill(false, plan.targets.size());
    QSet<QString> groups;
    for (const auto& line : workers)
        for (const QString& group : line->choice().groups)
            groups.insert(group);
    for (int i = 0; i < plan.targets.size(); ++i) {
        NodeReading unread;
        unread.target = plan.targets[i];
        // A node given up without a call is a reading of its own too, dated when the run took
        // it up; a try, when there is one, dates it anew.
        unread.begin(env.clock());
        if (plan.modemGroups && !unread.target.group.isEmpty() && unread.target.fault.isEmpty() &&
            !groups.contains(unread.target.group))
            unread.target.fault =
                QStringLiteral("the group \"%1\" has no modem (--modem-group %1=PORTS)")
                    .arg(unread.target.group);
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
    linesLeft = static_cast<int>(workers.size());
    if (workers.size() == 1) {
        readOver(*workers.front());
    } else {
        std::vector<std::unique_ptr<QThread>> threads;
        for (auto& worker : workers) {
            threads.emplace_back(QThread::create([this, &worker] { readOver(*worker); }));
            threads.back()->start();
        }
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !done.empty() || linesLeft == 0; });
            handOnDone(lock);
            if (linesLeft == 0)
                break;
        }
        lock.unlock();
        for (auto& thread : threads)
            thread->wait();
    }

    // Nodes that a stop, or lines that could no longer be used, kept from their last try.
    const QString leftReason = everyLineUnusable() && lastUnusable
                                   ? lastUnusable->unusableReason()
                                   : QStringLiteral("not read: ") + stopReason();
    // A node this host never took, in a night every line of it shared, is the other hosts' to
    // read: not this host's failure, neither stored nor counted here. Read alone, the host
    // would have called it: then it fails here.
    const bool othersTakeTheRest =
        env.shareNight && std::all_of(workers.begin(), workers.end(),
                                      [](const auto& worker) { return worker->sharesNight; });
    QList<bool> notHere = elsewhere;
    int leftToOthers = 0;
    for (const int index : failed + pending + held + withoutModem) {
        if (othersTakeTheRest && nodeTries[index].tries.isEmpty()) {
            notHere[index] = true;
            ++leftToOthers;
            continue;
        }
        NodeReading& reading = result.readings[index];
        if (!nodeTries[index].tries.isEmpty())
            reading = settle(nodeTries[index].tries);
        if (reading.ok())
            reading.failures << leftReason;
        if (env.nodeDone)
            env.nodeDone(reading);
    }
    result.stopped = stopping();
    result.portFailed = std::any_of(workers.begin(), workers.end(),
                                    [](const auto& worker) { return worker->portNotOpened(); });
    int failedCount = 0;
    const auto readHere = static_cast<int>(plan.targets.size() - notHere.count(true));
    for (qsizetype i = 0; i < result.readings.size(); ++i)
        if (const NodeReading& reading = result.readings[i]; !notHere[i] && !reading.ok()) {
            ++failedCount;
            log(QStringLiteral("failed: ") + targetLabel(reading.target) + QStringLiteral(": ") +
                    reading.failures.join(QStringLiteral("; ")),
                platform::LogPriority::Error);
        }
    log(QStringLiteral("%1 of %2 read").arg(readHere - failedCount).arg(readHere));
    const auto failedThere = static_cast<int>(failedElsewhere.count(true));
    if (const auto readThere = plan.targets.size() - readHere - failedThere - leftToOthers;
        readThere > 0)
        log(QStringLiteral("%1 node(s) read by other hosts this night").arg(readThere));
    if (failedThere > 0)
        log(QStringLiteral("%1 node(s) failed on other hosts this night").arg(failedThere));
    if (leftToOthers > 0)
        log(QStringLiteral("%1 node(s) not taken here, left to the other hosts this night")
                .arg(leftToOthers));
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
