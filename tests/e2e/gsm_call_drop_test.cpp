// The far end hangs up in the middle of an hourly report read over a GSM call, once with the
// PC modem's echo on (its default) and once with echo off (ATE0 in the dial line). The modem
// falls back to command mode, where it would echo every further frame, and the echo passes the
// checksum; with echo off every request would wait out all its time-outs. The window must see
// the modem's NO CARRIER, send no further frame, write the block to its end with the silent
// meter's fill, say that the call dropped, still send the escape and hang-up, and read a whole
// block again over the next call. A dial that the modem refuses (NO CARRIER, BUSY, ...) is
// met the same way: the connection start sends nothing. So is the user's own "Разорвать связь"
// in the middle of a report.

#include "common/reliability_log.h"
#include "gsm_call_fixture.h"

#include <QDateEdit>
#include <QRegularExpression>
#include <QSet>
#include <cstring>

namespace {

// The hourly report: 24 hourly records and the day's record (9 requests each, 11 tries at most),
// then the end-of-day totals (9 requests, 13 tries at most).
constexpr int hourlyRequests = 234;
constexpr int totalsFrom = 225; // 0-based index of the first end-of-day total
constexpr int recordTries = 11;
constexpr int totalTries = 13;
constexpr int blockLines = 46;
// The far end hangs up right after the last request of hour 10: hours 0 to 10 come from the
// meter, request 100 would be the first after the drop.
constexpr int answeredHours = 11;
constexpr int requestsBeforeTheDrop = answeredHours * 9;

// A dial line of 15 characters that turns the modem's echo off before it dials.
const char* const echoOffPhone = "ATE0D+790012345";

using Block = QList<QByteArray>;

struct DropRun {
    Block block;
    qint64 afterDropMs = -1;
    int framesInTheReport = 0;
    meterlink::LinkStats before;
    meterlink::LinkStats after;
    std::vector<std::uint8_t>
        receivedAfterTheReport; // from the report's first frame to the hang-up
    std::vector<std::string> modemCommandsAfterTheReport;
    QString callStatus;
    QString statusText;
    bool commandsUsable = false;
};

class CallDropE2E : public GsmCallFixture {
protected:
    void SetUp() override {
        GsmCallFixture::SetUp();
        if (HasFatalFailure())
            return;
        c().Timer2->setInterval(600);
        c().Timer3->setInterval(400);
        startCallConnection();
        c().DateTimePicker1->setDate(QDate(2024, 5, 5));
    }

    // Dials with `phone` in the phone field; returns once the connection start over the call
    // has opened the report files.
    void dialAndStart(const QString& phone) {
        const int starts = window->state.reports.ConnectionCount;
        c().Edit1->setText(phone);
        c().Button7->click();
        ASSERT_TRUE(runUntil(
            [&] {
                return window->state.reports.ConnectionCount == starts + 1 &&
                       !window->exchangeRunning();
            },
            10000));
    }

    // "Разорвать связь"; returns once Timer3 has sent the hang-up.
    void hangUp() {
        c().Button8->click();
        ASSERT_TRUE(runUntil([&] { return c().Label47->text() == "Завершено"; }, 5000));
    }

    Block lastBlock() const {
        const QList<QByteArray> lines = reportLines("_chas.txt");
        return lines.size() >= blockLines ? lines.mid(lines.size() - blockLines) : Block{};
    }

    // An hourly report with the far end hanging up after `requestsBeforeTheDrop` of its
    // requests, then the end of the call.
    DropRun reportWithADrop() {
        DropRun run;
        const std::size_t receivedBefore = simulator->receivedBytes().size();
        const std::size_t commandsBefore = simulator->modemCommands().size();
        const int framesBefore = simulator->requestCount();
        simulator->dropCallAfter(requestsBeforeTheDrop);
        run.before = window->state.link.stats;
        c().Button9->click();
        // From the last frame the meter received to the end of the report.
        const auto ended = std::chrono::steady_clock::now();
        if (simulator->requestCount() > framesBefore)
            run.afterDropMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  ended - simulator->requests().back().time)
                                  .count();
        run.after = window->state.link.stats;
        run.framesInTheReport = simulator->requestCount() - framesBefore;
        run.block = lastBlock();
        run.callStatus = c().Label47->text();
        run.statusText = c().Label52->text();
        run.commandsUsable = c().Button9->isEnabled() && c().Button8->isEnabled() &&
                             c().Button7->isEnabled() && !window->exchangeRunning();
        hangUp();
        simulator->waitForModemCommandCount(static_cast<int>(commandsBefore) + 1,
                                            std::chrono::seconds(2));
        const Bytes received = simulator->receivedBytes();
        run.receivedAfterTheReport.assign(received.begin() + static_cast<long>(receivedBefore),
                                          received.end());
        const auto commands = simulator->modemCommands();
        run.modemCommandsAfterTheReport.assign(commands.begin() + static_cast<long>(commandsBefore),
                                               commands.end());
        return run;
    }

    // The last `frames` frames the meter received, then the escape and the hang-up: all that the
    // line may carry from the report's start to the end of the call.
    Bytes lastFramesThenTheCallsEnd(int frames) const {
        Bytes expected;
        const auto requests = simulator->requests();
        for (auto frame = requests.end() - frames; frame != requests.end(); ++frame)
            expected.insert(expected.end(), frame->bytes.begin(), frame->bytes.end());
        for (const char* tail : {"+++", "ATH\r"})
            expected.insert(expected.end(), tail, tail + std::strlen(tail));
        return expected;
    }
};

// The rows of hours 0 to 23 in a block, without the hour itself.
QList<QByteArray> hourRows(const Block& block) {
    static const QRegularExpression hourLine(QStringLiteral("^\\| (\\d\\d): \\|"));
    QList<QByteArray> rows;
    for (const QByteArray& line : block)
        if (hourLine.match(QString::fromLatin1(line)).hasMatch())
            rows << line.mid(6);
    return rows;
}

TEST_F(CallDropE2E, TheFarEndHangsUpDuringAnHourlyReportWithEchoOnAndOff) {
    dialAndStart(nodeOnePhone);
    c().Button9->click();
    const Block clean = lastBlock();
    ASSERT_EQ(clean.size(), blockLines);
    const QList<QByteArray> cleanHours = hourRows(clean);
    ASSERT_EQ(cleanHours.size(), 24);

    const DropRun echoOn = reportWithADrop();
    const Bytes echoOnLine = lastFramesThenTheCallsEnd(requestsBeforeTheDrop);
    dialAndStart(echoOffPhone);
    const DropRun echoOff = reportWithADrop();
    const Bytes echoOffLine = lastFramesThenTheCallsEnd(requestsBeforeTheDrop);
    dialAndStart(nodeOnePhone);
    c().Button9->click();
    const Block again = lastBlock();

    // The counters of a silent meter: every try of every request after the drop failed.
    int failedTries = 0;
    for (int request = requestsBeforeTheDrop; request < hourlyRequests; ++request)
        failedTries += request >= totalsFrom ? totalTries : recordTries;
    const int failedRequests = hourlyRequests - requestsBeforeTheDrop;

    bool allHeld = true;
    for (const DropRun* run : {&echoOn, &echoOff}) {
        SCOPED_TRACE(run == &echoOn ? "echo on" : "echo off");
        const QList<QByteArray> hours = hourRows(run->block);
        ASSERT_EQ(hours.size(), 24) << "the block was not written to its end";
        EXPECT_EQ(hours.mid(0, answeredHours), cleanHours.mid(0, answeredHours));
        const QSet<QByteArray> filled(hours.begin() + answeredHours, hours.end());
        EXPECT_EQ(filled.size(), 1) << "the hours after the drop hold the silent meter's fill";
        EXPECT_FALSE(filled.contains(cleanHours[answeredHours]));
        EXPECT_EQ(run->framesInTheReport, requestsBeforeTheDrop);
        EXPECT_EQ(run->receivedAfterTheReport, run == &echoOn ? echoOnLine : echoOffLine)
            << "a frame went out after NO CARRIER, or the escape and hang-up did not";
        EXPECT_EQ(run->after.timeouts - run->before.timeouts, failedRequests);
        EXPECT_EQ(run->after.errors - run->before.errors, failedTries);
        EXPECT_EQ(run->after.requests - run->before.requests,
                  requestsBeforeTheDrop + failedTries + failedRequests);
        // A single time-out alone takes 3 s.
        EXPECT_GE(run->afterDropMs, 0);
        EXPECT_LT(run->afterDropMs, 3000) << "the requests after the drop must fail at once";
        EXPECT_EQ(run->callStatus, "Связь разорвана");
        EXPECT_EQ(run->statusText, "Связь разорвана");
        EXPECT_TRUE(run->commandsUsable);
        allHeld = allHeld && !HasFailure();
    }
    // The modem's command mode turns "+++" into the start of the hang-up's line.
    EXPECT_EQ(echoOn.modemCommandsAfterTheReport, (std::vector<std::string>{"+++ATH"}));
    EXPECT_EQ(echoOff.modemCommandsAfterTheReport, (std::vector<std::string>{"+++ATH"}));
    // With echo on a frame answered by its own echo would differ from echo off's fill.
    EXPECT_EQ(echoOn.block, echoOff.block);
    EXPECT_EQ(again, clean) << "the call after a drop reads as a clean one";
    ASSERT_GE(simulator->modemCommands().size(), 3u);
    EXPECT_EQ(simulator->modemCommands()[2], echoOffPhone);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const bool held = allHeld && !HasFailure();
    reportReliability(
        "call dropped mid-report (modem echo on, then off)",
        "2 drops after request " + std::to_string(requestsBeforeTheDrop) + " of " +
            std::to_string(hourlyRequests) + ", " + std::to_string(failedRequests) +
            " requests after each, ended " + std::to_string(echoOn.afterDropMs) + " and " +
            std::to_string(echoOff.afterDropMs) + " ms after the last frame",
        held ? "no frame after NO CARRIER, block written with fill values, hang-up sent, next "
               "call reads as before"
             : "FAILED");
}

TEST_F(CallDropE2E, AStartOverTheCallThatStillStandsStillSeesItsNoCarrier) {
    // Stop, "gsm" unticked and Start again on the same port: the connection goes over the call
    // the modem still holds, and the far end's hang-up must still end it.
    dialAndStart(nodeOnePhone);
    c().Button9->click();
    const QList<QByteArray> cleanHours = hourRows(lastBlock());
    ASSERT_EQ(cleanHours.size(), 24);
    c().Button14->click();
    c().CheckBox2->setChecked(false);
    const int framesBefore = simulator->requestCount();
    c().Button13->click();
    ASSERT_EQ(simulator->requestCount(), framesBefore + 6);
    ASSERT_EQ(window->state.link.LinkFailed, 0);

    const DropRun run = reportWithADrop();
    EXPECT_EQ(run.framesInTheReport, requestsBeforeTheDrop);
    EXPECT_EQ(run.receivedAfterTheReport, lastFramesThenTheCallsEnd(requestsBeforeTheDrop))
        << "a frame went out after NO CARRIER";
    const QList<QByteArray> hours = hourRows(run.block);
    ASSERT_EQ(hours.size(), 24);
    EXPECT_EQ(hours.mid(0, answeredHours), cleanHours.mid(0, answeredHours));
    EXPECT_EQ(QSet<QByteArray>(hours.begin() + answeredHours, hours.end()).size(), 1)
        << "the hours after the drop hold the silent meter's fill, not decoded echoes";
    EXPECT_EQ(run.callStatus, "Связь разорвана");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(CallDropE2E, ARefusedDialStillFailsItsConnectionStartAfterStopAndStart) {
    // The dial is refused, the user presses Stop and Start (still "gsm") before its timer fires:
    // the modem is in command mode and would echo every frame of that connection start.
    simulator->setDialOutcome(vq530sim::DialOutcome::Busy);
    c().Timer2->setInterval(1500);
    c().Button7->click();
    ASSERT_TRUE(runUntil([&] { return simulator->modemCommands().size() >= 1; }, 2000));
    c().Button14->click();
    c().Button13->click();
    ASSERT_TRUE(c().Timer2->isActive());
    ASSERT_TRUE(
        runUntil([&] { return !c().Timer2->isActive() && !window->exchangeRunning(); }, 10000));
    EXPECT_EQ(simulator->receivedBytes(), bytesOf(std::string(nodeOnePhone) + "\r"));
    EXPECT_TRUE(reportFiles().isEmpty());
    EXPECT_EQ(window->state.link.LinkFailed, 1);
    EXPECT_EQ(c().Label47->text(), "Связь разорвана");
}

TEST_F(CallDropE2E, HangingUpDuringAReportSendsNoFurtherFrame) {
    // "Разорвать связь" pressed in the middle of an hourly report, with the modem's echo on:
    // the escape puts it in command mode, where it would answer every further frame with its
    // own echo.
    dialAndStart(nodeOnePhone);
    c().Button9->click();
    const QList<QByteArray> cleanHours = hourRows(lastBlock());
    ASSERT_EQ(cleanHours.size(), 24);

    constexpr int framesBeforeTheHangUp = 50; // in hour 5
    const std::size_t receivedBefore = simulator->receivedBytes().size();
    const int framesBefore = simulator->requestCount();
    const meterlink::LinkStats before = window->state.link.stats;
    QTimer user;
    user.setInterval(1);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (simulator->requestCount() - framesBefore >= framesBeforeTheHangUp) {
            user.stop();
            c().Button8->click();
        }
    });
    user.start();
    c().Button9->click();
    const auto ended = std::chrono::steady_clock::now();
    const int frames = simulator->requestCount() - framesBefore;
    ASSERT_GE(frames, framesBeforeTheHangUp);
    const qint64 afterLastFrameMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        ended - simulator->requests().back().time)
                                        .count();
    const QString statusText = c().Label52->text();
    ASSERT_TRUE(runUntil([&] { return c().Label47->text() == "Завершено"; }, 5000));
    simulator->waitForModemCommandCount(static_cast<int>(simulator->modemCommands().size()) + 1,
                                        std::chrono::seconds(2));

    const Bytes received = simulator->receivedBytes();
    EXPECT_EQ(Bytes(received.begin() + static_cast<long>(receivedBefore), received.end()),
              lastFramesThenTheCallsEnd(frames))
        << "a frame went out after the escape";

    // The request whose reply the escape cut off fails, with every one after it; the hours
    // answered before it are the meter's, those after it hold the silent meter's fill, never
    // values decoded from an echo.
    const QList<QByteArray> hours = hourRows(lastBlock());
    ASSERT_EQ(hours.size(), 24) << "the block was not written to its end";
    const int cutHour = (frames - 1) / 9;
    EXPECT_EQ(hours.mid(0, cutHour), cleanHours.mid(0, cutHour));
    const QSet<QByteArray> filled(hours.begin() + cutHour + 1, hours.end());
    EXPECT_EQ(filled.size(), 1);
    EXPECT_FALSE(filled.contains(cleanHours[cutHour + 1]));
    EXPECT_EQ(window->state.link.stats.timeouts - before.timeouts, hourlyRequests - frames + 1);
    EXPECT_LT(afterLastFrameMs, 3000) << "the requests after the hang-up must fail at once";
    EXPECT_EQ(statusText, "Связь разорвана");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(CallDropE2E, ADialThatIsRefusedPutsNoFrameOnTheLine) {
    // The call never comes up; the modem stays in command mode and would echo every frame.
    const vq530sim::DialOutcome refusals[] = {
        vq530sim::DialOutcome::NoCarrier, vq530sim::DialOutcome::Busy,
        vq530sim::DialOutcome::NoAnswer, vq530sim::DialOutcome::NoDialtone,
        vq530sim::DialOutcome::Error};
    for (const vq530sim::DialOutcome refusal : refusals) {
        SCOPED_TRACE(static_cast<int>(refusal));
        simulator->setDialOutcome(refusal);
        const std::size_t receivedBefore = simulator->receivedBytes().size();
        const meterlink::LinkStats before = window->state.link.stats;
        c().Label47->clear();
        c().Button7->click();
        ASSERT_TRUE(
            runUntil([&] { return !c().Timer2->isActive() && !window->exchangeRunning(); }, 10000));
        const Bytes received = simulator->receivedBytes();
        EXPECT_EQ(Bytes(received.begin() + static_cast<long>(receivedBefore), received.end()),
                  bytesOf(std::string(nodeOnePhone) + "\r"));
        EXPECT_TRUE(reportFiles().isEmpty());
        EXPECT_EQ(window->state.link.LinkFailed, 1);
        EXPECT_EQ(window->state.link.stats.timeouts - before.timeouts, 6);
        EXPECT_EQ(c().Label47->text(), "Связь разорвана");
    }

    // The next dial that connects starts the connection as usual.
    simulator->setDialOutcome(vq530sim::DialOutcome::Connect);
    dialAndStart(nodeOnePhone);
    EXPECT_EQ(simulator->requestCount(), 6);
    EXPECT_EQ(reportFiles().size(), 4);
    EXPECT_EQ(window->state.link.LinkFailed, 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
