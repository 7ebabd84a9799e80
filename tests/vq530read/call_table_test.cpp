#include "reader_fixture.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;
using vq530sim::DialOutcome;

struct CallCase {
    const char* what;
    DialOutcome outcome;
    int dropAfter; // -1: the call stands
    std::chrono::milliseconds connectTimeout;
    int exitCode;
    const char* logPart;
    std::vector<std::string> commands; // the modem's command log
    int meterRequests;
    int parametersAnswered; // of the parameter report cut by the drop
};

class CallTable : public ReaderFixture, public testing::WithParamInterface<CallCase> {};

// A call that came up (or may still be coming up) is ended with the escape between its guard
// times and the hang-up; after a refused dial the modem is in command mode and gets the hang-up
// alone, so a failed call costs no waiting.
TEST_P(CallTable, EndsEveryCallWithTheHangUpAfterTheEscapeWhereTheModemIsOnline) {
    const CallCase& c = GetParam();
    auto options = modemOptions(300);
    options.dialOutcome = c.outcome;
    startSimulator(options);
    if (c.dropAfter >= 0)
        simulator->dropCallAfter(c.dropAfter);
    auto plan = ReaderFixture::plan(1);
    plan.connectTimeout = c.connectTimeout;
    plan.choice.clock = c.dropAfter < 0;
    plan.choice.parameters = c.dropAfter >= 0;

    const auto start = std::chrono::steady_clock::now();
    const auto result = run(plan);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(result.exitCode, c.exitCode) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String(c.logPart))) << log.toStdString();
    EXPECT_EQ(simulator->modemCommands(), c.commands);
    EXPECT_EQ(simulator->requestCount(), c.meterRequests);
    // The bytes on the line: the modem's attention check, the dial, the hang-up last, and
    // nothing after it.
    const auto bytes = simulator->receivedBytes();
    const std::string received(bytes.begin(), bytes.end());
    EXPECT_EQ(received.rfind("AT\rATD+79000000001\r", 0), 0u) << received;
    const bool refused = c.outcome != DialOutcome::Connect && c.outcome != DialOutcome::Silent;
    EXPECT_TRUE(received.ends_with(refused ? "\rATH\r" : "+++ATH\r")) << received;
    // The escape: at least the guard time of silence before it and, when the modem took it as
    // an escape, after it.
    bool escapeSeen = false;
    for (const auto& entry : simulator->modemCommandLog()) {
        if (!entry.text.starts_with("+++"))
            continue;
        escapeSeen = true;
        ASSERT_TRUE(entry.silenceBefore);
        EXPECT_GE(*entry.silenceBefore, 1s);
        if (entry.text == "+++") {
            ASSERT_TRUE(entry.silenceAfter);
            EXPECT_GE(*entry.silenceAfter, 1s);
        }
    }
    EXPECT_EQ(escapeSeen, !refused);
    // A refusal ends the node at once, not after the connect time-out nor the guard times.
    if (refused) {
        EXPECT_LT(elapsed, 1s);
    } else if (c.outcome != DialOutcome::Silent) {
        EXPECT_LT(elapsed, c.connectTimeout);
    }
    ASSERT_EQ(doneReadings.size(), 1);
    EXPECT_EQ(doneReadings[0].ok(), c.exitCode == 0);
    // What the meter answered before the drop is kept for the exports and the store, marked
    // as a cut report, and none of the rest passes for answered.
    if (plan.choice.parameters && c.meterRequests > 0) {
        const auto& parameters = doneReadings[0].parameters;
        EXPECT_FALSE(doneReadings[0].parametersComplete);
        EXPECT_EQ(parameters.size(), 124);
        const auto answered = std::count_if(parameters.begin(), parameters.end(),
                                            [](const auto& p) { return p.answered; });
        EXPECT_EQ(answered, c.parametersAnswered);
        for (int i = 0; i < c.parametersAnswered && i < parameters.size(); ++i)
            EXPECT_TRUE(parameters[i].answered) << "parameter " << parameters[i].index;
        // The log names the operation the drop cut, and how far it got.
        EXPECT_TRUE(log.contains(QStringLiteral("parameters: cut short after %1 of 124 requests")
                                     .arg(c.parametersAnswered)))
            << log.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CallTable,
                         testing::Values(CallCase{"connects after a delay",
                                                  DialOutcome::Connect,
                                                  -1,
                                                  60s,
                                                  0,
                                                  "CONNECT 9600 after",
                                                  {"AT", "ATD+79000000001", "+++", "ATH"},
                                                  7,
                                                  0},
                                         CallCase{"busy",
                                                  DialOutcome::Busy,
                                                  -1,
                                                  60s,
                                                  1,
                                                  "the call did not come up: BUSY",
                                                  {"AT", "ATD+79000000001", "ATH"},
                                                  0,
                                                  0},
                                         CallCase{"no carrier",
                                                  DialOutcome::NoCarrier,
                                                  -1,
                                                  60s,
                                                  1,
                                                  "the call did not come up: NO CARRIER",
                                                  {"AT", "ATD+79000000001", "ATH"},
                                                  0,
                                                  0},
                                         CallCase{"never answers",
                                                  DialOutcome::Silent,
                                                  -1,
                                                  1s,
                                                  1,
                                                  "no answer from the modem within 1 s",
                                                  {"AT", "ATD+79000000001", "+++", "ATH"},
                                                  0,
                                                  0},
                                         // The drop comes after the connection start's six requests
                                         // and four of the report.
                                         CallCase{"drops the line in the middle of a report",
                                                  DialOutcome::Connect,
                                                  10,
                                                  60s,
                                                  1,
                                                  "the call dropped (NO CARRIER)",
                                                  {"AT", "ATD+79000000001", "+++ATH"},
                                                  10,
                                                  4},
                                         // The modem's NO CARRIER comes in the same read as its
                                         // CONNECT: no request may go to a modem in command mode.
                                         CallCase{"drops the line right after connecting",
                                                  DialOutcome::Connect,
                                                  0,
                                                  60s,
                                                  1,
                                                  "the call dropped (NO CARRIER)",
                                                  {"AT", "ATD+79000000001", "+++ATH"},
                                                  0,
                                                  0}),
                         [](const testing::TestParamInfo<CallCase>& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The real serial library, counting the reads made while the port is closed: each returns at
// once, so a wait that goes on reading a lost line turns into a loop at full CPU.
class ClosedPortReadCount : public meterlink::SerialLine {
public:
    std::int32_t open(std::uint8_t port, std::uint32_t baud, std::uint8_t dataBits,
                      std::uint8_t parity, std::uint8_t stopBits) override {
        return real.open(port, baud, dataBits, parity, stopBits);
    }
    std::int32_t close(std::uint8_t port) override { return real.close(port); }
    std::int32_t send(std::uint8_t port, const std::uint8_t* buffer,
                      std::uint16_t length) override {
        return real.send(port, buffer, length);
    }
    std::uint16_t receive(std::uint8_t port, std::uint8_t* buffer, std::uint32_t timeoutMs,
                          std::uint16_t length, std::uint16_t* word) override {
        if (!platform::uartPortOpen(port))
            ++closedReads;
        return real.receive(port, buffer, timeoutMs, length, word);
    }
    void discardInput(std::uint8_t port) override { real.discardInput(port); }

    int closedReads = 0;

private:
    meterlink::UartLine real;
};

// The modem's port is lost (the adapter pulled out) during a call or during its dial: the node
// fails with the loss named, and no wait goes on reading the closed port, neither the dial's
// nor those of the call's end.
TEST_F(ReaderFixture, AModemLostDuringTheCallOrTheDialEndsTheNodeWithoutWaitingOnIt) {
    struct LossCase {
        const char* what;
        int unplugAtRequest; // 0: when the dial has reached the modem
        const char* failure;
    };
    const LossCase cases[] = {
        {"in a report", 20, "the line was lost: the modem's port closed"},
        {"in the dial", 0, "the call did not come up: the line was lost: the modem's port closed"},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.what);
        doneReadings.clear();
        auto options = modemOptions(2000);
        startSimulator(options);
        if (c.unplugAtRequest > 0)
            simulator->injectFault(c.unplugAtRequest, vq530sim::Fault::Unplug);
        ClosedPortReadCount counting;
        line = &counting;
        auto plan = ReaderFixture::plan(1);
        plan.choice.hourly = true;
        plan.choice.hourlyDay = QDate(2024, 5, 16);
        const auto result = run(plan, [&] {
            if (c.unplugAtRequest == 0 && !simulator->unplugged() &&
                simulator->modemCommands().size() >= 2)
                simulator->unplug();
            return false;
        });
        line = &uart;
        EXPECT_EQ(result.exitCode, 1);
        ASSERT_EQ(doneReadings.size(), 1);
        EXPECT_EQ(doneReadings[0].failures.join(u'|').toStdString(), c.failure)
            << log.toStdString();
        // A handful: the read that finds the port gone, and those the reading ends with.
        EXPECT_LT(counting.closedReads, 20) << log.toStdString();
    }
}

TEST_F(ReaderFixture, ANodeThatFailedIsTriedAgainAfterTheOthers) {
    auto options = modemOptions(100);
    options.dialOutcome = DialOutcome::Busy;
    startSimulator(options);
    auto plan = ReaderFixture::plan(2);
    plan.retries = 1;
    plan.choice.clock = true;
    // Node 1 is busy; node 2 connects; node 1 connects on its second try.
    bool switched = false;
    const auto result = run(plan, [&] {
        if (!switched && simulator->modemCommands().size() >= 3) {
            simulator->setDialOutcome(DialOutcome::Connect);
            switched = true;
        }
        return false;
    });
    EXPECT_EQ(result.exitCode, 0) << log.toStdString();
    std::vector<std::string> dials;
    for (const auto& command : simulator->modemCommands())
        if (command.starts_with("ATD"))
            dials.push_back(command);
    EXPECT_EQ(dials,
              (std::vector<std::string>{"ATD+79000000001", "ATD+79000000002", "ATD+79000000001"}));
    EXPECT_TRUE(log.contains(QLatin1String("retry round 1 of 1 for 1 node(s)")));
    ASSERT_EQ(doneReadings.size(), 2);
    EXPECT_EQ(doneReadings[0].target.node, 2);
    EXPECT_EQ(doneReadings[1].target.node, 1);
}

TEST_F(ReaderFixture, AStopDuringAReportEndsTheCallAndKeepsTheWrittenBlocks) {
    startSimulator(modemOptions(100));
    auto plan = ReaderFixture::plan(2);
    plan.choice.hourly = true;
    plan.choice.hourlyDay = QDate(2024, 5, 16);
    plan.choice.daily = true;
    plan.choice.dailyMonth = QDate(2024, 5, 1);
    // The stop comes in the daily report, after the hourly report's three blocks.
    const int stopAt = 6 + 234 + 20;
    const auto result = run(plan, [&] { return simulator->requestCount() >= stopAt; });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(log.contains(QLatin1String("stopped"))) << log.toStdString();
    // Node 2 was never dialled; node 1's call was ended.
    EXPECT_EQ(simulator->modemCommands(),
              (std::vector<std::string>{"AT", "ATD+79000000001", "+++", "ATH"}));
    // The request under way ended after its try.
    EXPECT_LE(simulator->requestCount(), stopAt + 1);
    const QByteArray hourly = arcFile("812D2024_05_17_12_30_chas.txt");
    EXPECT_EQ(hourly.count("\r\n"), 46);
    EXPECT_TRUE(arcFile("812D2024_05_17_12_30_sut.txt").isEmpty());
    ASSERT_EQ(doneReadings.size(), 2);
    EXPECT_FALSE(doneReadings[1].ok());
    EXPECT_TRUE(doneReadings[1].failures.join(' ').contains(QLatin1String("not read")));
}

// The parameters read before a stop are the node's, marked as cut, as an archive's values are,
// the ones not reached unanswered; their report block is not written.
TEST_F(ReaderFixture, AStopDuringTheParametersKeepsTheValuesReadBeforeIt) {
    startSimulator(modemOptions(100));
    auto plan = ReaderFixture::plan(1);
    plan.choice.parameters = true;
    const int stopAt = 6 + 40;
    const auto result = run(plan, [&] { return simulator->requestCount() >= stopAt; });
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(doneReadings.size(), 1);
    const vq530read::NodeReading& reading = doneReadings[0];
    EXPECT_FALSE(reading.parametersComplete);
    const auto answered = std::count_if(reading.parameters.begin(), reading.parameters.end(),
                                        [](const auto& parameter) { return parameter.answered; });
    EXPECT_GE(answered, 39);
    EXPECT_EQ(reading.parameters.size(), 124);
    for (const records::ParameterRecord& parameter : reading.parameters)
        if (parameter.answered) {
            EXPECT_LT(parameter.index, 41);
        }
    EXPECT_TRUE(arcFile("812D2024_05_17_12_30_par.txt").isEmpty());
}

} // namespace
