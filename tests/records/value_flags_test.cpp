// The flags a value carries to every consumer: each from a small value of its own, none on a
// clean one, and the clock's drift.

#include "meter/records/value_decoding.h"
#include "meter/records/value_flags.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using records::Quantity;
using records::RecordKind;

// Only the day and time vary: the month is fixed at May 2024, so the cases read against a meter
// clock of 17 May.
QDateTime at(int day, int hour = 0, int minute = 0, int second = 0) {
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute, second));
}

// The channel follows from the quantity: 0 for MainsHours, 1 for the others. A record counts as
// answered unless the caller says otherwise.
records::ValueRecord value(RecordKind kind, QDateTime period, Quantity quantity, double v,
                           bool answered = true) {
    records::ValueRecord record;
    record.kind = kind;
    record.period = std::move(period);
    record.channel = quantity == Quantity::MainsHours ? 0 : 1;
    record.quantity = quantity;
    record.value = v;
    record.answered = answered;
    return record;
}

TEST(ValueFlags, EachFlagFromItsOwnValueAndNoneOnACleanRead) {
    const QDateTime clock = at(17, 12, 30);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // April has 30 days, so a month starting here holds 30 * 24 = 720 h, the limit the two Tc
    // cases sit on and above.
    const QDateTime april(QDate(2024, 4, 1), QTime(0, 0));
    struct Case {
        const char* name;
        records::ValueRecord value;
        // Empty when no meter clock was read; a period in the future then raises no flag.
        std::optional<QDateTime> meterClock;
        QString flags;
    };
    // A value exactly at its period's length passes (1.0 h, 24.0 h, 720 h), and NaN counts as
    // above it. The unanswered case would break both other rules, with 1684.3 h in a day that is
    // not over, yet must give its own flag alone.
    const Case cases[] = {
        {"a clean hour", value(RecordKind::Hour, at(16, 5), Quantity::OperatingHours, 1.0), clock,
         ""},
        {"a clean month of Tc", value(RecordKind::Month, april, Quantity::MainsHours, 720), clock,
         ""},
        {"a flow rate is no hours", value(RecordKind::Hour, at(16, 5), Quantity::FlowRate, 11000),
         clock, ""},
        {"unanswered says only that",
         value(RecordKind::Day, at(17), Quantity::MainsHours, 1684.3, false), clock, "unanswered"},
        {"Tc of a month above its 720 h",
         value(RecordKind::Month, april, Quantity::MainsHours, 1684.3), clock,
         "hours-above-period"},
        {"this month is not over", value(RecordKind::Month, at(1), Quantity::MainsHours, 300),
         clock, "after-meter-clock"},
        {"B of an hour at 1.01 h",
         value(RecordKind::Hour, at(16, 5), Quantity::OperatingHours, 1.01), clock,
         "hours-above-period"},
        {"a whole day of 24.00 h", value(RecordKind::Day, at(16), Quantity::OperatingHours, 24.0),
         clock, ""},
        {"NaN hours", value(RecordKind::Day, at(16), Quantity::OperatingHours, nan), clock,
         "hours-above-period"},
        {"a day after the meter's date", value(RecordKind::Day, at(20), Quantity::FlowRate, 3),
         clock, "after-meter-clock"},
        {"today is not over by the meter's clock",
         value(RecordKind::Day, at(17), Quantity::FlowRate, 3), clock, "after-meter-clock"},
        {"both", value(RecordKind::Day, at(20), Quantity::MainsHours, 30), clock,
         "hours-above-period;after-meter-clock"},
        {"no clock read, no clock flag", value(RecordKind::Day, at(20), Quantity::FlowRate, 3),
         std::nullopt, ""},
        {"day-end integrators are cumulative",
         value(RecordKind::DayEnd, at(16, 23, 59, 59), Quantity::OperatingHours, 5000), clock, ""},
        {"a current value has no period", value(RecordKind::Current, at(18), Quantity::FlowRate, 2),
         clock, ""},
    };
    for (const Case& c : cases) {
        // The expectations below don't stop the loop, so a failure needs the case's name to be
        // traced.
        SCOPED_TRACE(c.name);
        const unsigned flags = records::valueFlags(c.value, c.meterClock);
        EXPECT_EQ(records::flagNames(flags), c.flags);
        // One reason per flag: names are joined by semicolons, so
        // "hours-above-period;after-meter-clock" has one separator and needs two reasons. An empty
        // string has no separator either, hence its own branch.
        EXPECT_EQ(records::flagReasons(flags).size(),
                  c.flags.isEmpty() ? 0 : c.flags.count(u';') + 1);
    }
}

TEST(ValueFlags, ClockDriftOfAnAnsweredReadOnly) {
    records::ClockRecord read;
    read.pcTime = at(17, 12, 30, 5);
    // The same time of day as the PC's, so the drift is whole days: 912 from 17 November 2021 to
    // 17 May 2024.
    read.meterTime = records::meterWallTime(QDate(2021, 11, 17), QTime(12, 30, 5));
    read.answered = true;
    const auto drift = records::clockDriftSeconds(read);
    // Stops the test here, since the next lines dereference the optional.
    ASSERT_TRUE(drift);
    // Negative means the meter is behind: -912 * 86400 = -78796800 s.
    EXPECT_EQ(*drift, -QDate(2021, 11, 17).daysTo(QDate(2024, 5, 17)) * 86400);
    EXPECT_EQ(records::driftText(*drift), "912 d 0 h behind the PC's");
    EXPECT_EQ(records::driftText(200), "3 min 20 s ahead of the PC's");
    EXPECT_EQ(records::driftText(0), "0 s ahead of the PC's");
    // Both times stay set, so the missing answer alone must suppress the drift.
    read.answered = false;
    EXPECT_FALSE(records::clockDriftSeconds(read));
}

} // namespace
