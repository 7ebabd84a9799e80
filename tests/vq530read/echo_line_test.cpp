// Lines that repeat the reader's requests: a modem left in command mode on a direct line, and
// a call whose far end hangs up on a modem set to numeric results (its "3" is no NO CARRIER
// the reader may trust). The node fails with the cause, and no echoed value is read.
#include "common/reliability_log.h"
#include "reader_fixture.h"

#include <algorithm>

namespace {

bool anyAnswered(const QList<records::ValueRecord>& values) {
    return std::any_of(values.begin(), values.end(),
                       [](const records::ValueRecord& r) { return r.answered; });
}

TEST_F(ReaderFixture, ADirectLineThatEchoesIsNoMeter) {
    startSimulator(modemOptions()); // in command mode, echo on: every frame comes back
    auto plan = ReaderFixture::plan();
    plan.choice.clock = true;
    plan.choice.current = true;

    const auto result = run(plan);

    EXPECT_EQ(result.exitCode, 1) << log.toStdString();
    EXPECT_TRUE(log.contains("the line echoes our requests: no meter answers"))
        << log.toStdString();
    ASSERT_EQ(doneReadings.size(), 1);
    const vq530read::NodeReading& reading = doneReadings[0];
    EXPECT_FALSE(reading.ok());
    EXPECT_FALSE(reading.serial.has_value());
    EXPECT_FALSE(reading.meterClock.has_value());
    EXPECT_TRUE(reading.current.isEmpty());
    EXPECT_TRUE(arcFiles().isEmpty()) << arcFiles().join(' ').toStdString();
    EXPECT_EQ(simulator->requestCount(), 0); // not one frame reached the meter
    if (!HasFailure())
        reportReliability("echoing line: direct line into a modem in command mode (vq530read)",
                          "1 run", "exit 1, the echo named, no serial, no value, no report file");
}

TEST_F(ReaderFixture, AnEchoAfterANumericCallDropEndsTheNodeWithoutItsValues) {
    startSimulator(modemOptions());
    auto plan = ReaderFixture::plan(1);
    plan.targets[0].phone = QStringLiteral("ATV0D+79000000001");
    plan.choice.hourly = true;
    plan.choice.hourlyDay = QDate(2024, 5, 16);
    // The far end hangs up after the connection start and the hours 0 to 7.
    simulator->dropCallAfter(6 + 8 * 9);

    const auto result = run(plan);

    EXPECT_EQ(result.exitCode, 1) << log.toStdString();
    EXPECT_TRUE(log.contains("the line echoes our requests: no meter answers"))
        << log.toStdString();
    ASSERT_EQ(doneReadings.size(), 1);
    const vq530read::NodeReading& reading = doneReadings[0];
    EXPECT_FALSE(reading.ok());
    // What came before the drop is the meter's; nothing after it is taken for a value.
    EXPECT_EQ(reading.hourly.size(), 8 * 9);
    EXPECT_TRUE(std::all_of(
        reading.hourly.begin(), reading.hourly.end(),
        [](const records::ValueRecord& r) { return r.answered && r.period.time().hour() < 8; }));
    // The hour table was never complete, so the report file holds no block.
    const QStringList chas = arcFiles().filter(QStringLiteral("_chas.txt"));
    ASSERT_EQ(chas.size(), 1);
    EXPECT_TRUE(arcFile(chas[0]).isEmpty());
    // The call is still ended (the modem, in command mode already, takes the escape and the
    // hang-up for one line).
    const auto commands = simulator->modemCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_TRUE(commands.back().ends_with("ATH")) << commands.back();
    EXPECT_FALSE(anyAnswered(reading.current));
    if (!HasFailure())
        reportReliability("echoing line: modem echoes after an ATV0 call drop (vq530read)",
                          std::to_string(reading.hourly.size()) + " values before the drop",
                          "node failed with the echo named; only the values before the drop "
                          "kept; no hourly block; hang-up sent");
}

} // namespace
