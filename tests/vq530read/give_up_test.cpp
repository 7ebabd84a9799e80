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
