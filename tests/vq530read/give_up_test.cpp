// A meter that stops answering must not hold the line for the rest of the night: the node is
// given up after a few values in a row without an answer, or when its time budget runs out, its
// call is ended and the next node is called.
#include "link/scripted_line.h"
#include "reader_fixture.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST_F(ReaderFixture, AMeterThatStopsAnsweringIsGivenUpAfterTheSetNumberOfValues) {
    // The connection start's six key parameters are answered, then nothing: no real waits.
    ScriptedLine scripted;
    scripted.responder = [](const ScriptedLine::Bytes& sent, int number) {
        return number <= 6 ? replyWithValue(812, sent[3], sent[2]) : ScriptedLine::Bytes{};
    };
    line = &scripted;
    portOpen = [](std::uint8_t) {
        return true;
    };
    auto plan = ReaderFixture::plan();
    plan.choice.monthly = true;
    plan.choice.monthlyMonth = QDate(2024, 4, 1);
    plan.giveUpAfter = 2;

    const auto result = run(plan);

    EXPECT_EQ(result.exitCode, 1) << log.toStdString();
    ASSERT_EQ(doneReadings.size(), 1);
    EXPECT_EQ(doneReadings[0].failures,
              QStringList{"the meter stopped answering: 2 values in a row had no answer on any "
                          "try"});
    EXPECT_EQ(scripted.sent.size(), 6u + 2u * 11u); // each given-up value had all its tries
    EXPECT_TRUE(arcFile("812D2024_05_17_12_30_mes.txt").isEmpty()); // no block of fill values
}

// The parameter reading stops at a parameter the meter never answers. A report block would
// print the ones after it from a bank nobody read, as if they had been: it is left out, and
// the log says so; the parameters answered before the failure are still the node's.
TEST_F(ReaderFixture, AParameterNeverAnsweredLeavesNoBlockInTheParameterReport) {
    constexpr std::uint8_t parameterCommand = 5;
    constexpr std::uint8_t neverAnswered = 50; // not among the connection start's
    ScriptedLine scripted;
    scripted.responder = [](const ScriptedLine::Bytes& sent, int) {
        if (sent[2] == parameterCommand && sent[3] == neverAnswered)
            return ScriptedLine::Bytes{};
        return replyWithValue(812, sent[3], sent[2]);
    };
    line = &scripted;
    portOpen = [](std::uint8_t) {
        return true;
    };
    auto plan = ReaderFixture::plan();
    plan.choice.parameters = true;

    const auto result = run(plan);

    EXPECT_EQ(result.exitCode, 1) << log.toStdString();
    ASSERT_EQ(doneReadings.size(), 1);
    const auto& parameters = doneReadings[0].parameters;
    EXPECT_EQ(parameters.size(), 124);
    for (const records::ParameterRecord& parameter : parameters)
        EXPECT_EQ(parameter.answered, parameter.index < neverAnswered) << parameter.index;
    const QStringList parameterReports = arcFiles().filter(QStringLiteral("_par.txt"));
    ASSERT_EQ(parameterReports.size(), 1) << arcFiles().join(' ').toStdString();
    EXPECT_TRUE(arcFile(parameterReports[0]).isEmpty());
    EXPECT_TRUE(log.contains("parameters: no block written to the parameter report"))
        << log.toStdString();
}

TEST_F(ReaderFixture, ANodePastItsBudgetFailsItsCallEndsAndTheNextNodeIsRead) {
    startSimulator(modemOptions(100));
    simulator->goSilentAfter(6); // node 1's meter answers its connection start only
    auto plan = ReaderFixture::plan(2);
    plan.choice.clock = true;
    plan.escapeGuard = 100ms;
    plan.nodeBudget = 2s;
    bool revived = false;
    SteadyClock::time_point firstHangUp{};
    const auto start = SteadyClock::now();
    const auto result = run(plan, [&] {
        // Node 2's meter answers again.
        const auto commands = simulator->modemCommands();
        if (!revived && std::find(commands.begin(), commands.end(), "ATH") != commands.end()) {
            revived = true;
            firstHangUp = SteadyClock::now();
            simulator->clearFaults();
        }
        return false;
    });

    EXPECT_EQ(result.exitCode, 1) << log.toStdString();
    ASSERT_EQ(doneReadings.size(), 2);
    EXPECT_EQ(doneReadings[0].failures, QStringList{"the node's time budget of 2 s ran out"});
    EXPECT_TRUE(doneReadings[1].ok()) << doneReadings[1].failures.join("; ").toStdString();
    ASSERT_TRUE(revived);
    // The budget and the hang-up (two guard times and the modem's answers) bound node 1.
    EXPECT_LT(firstHangUp - start, 2s + 1500ms);
    const auto commands = simulator->modemCommands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATH"), 2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "+++"), 2);
}

} // namespace
