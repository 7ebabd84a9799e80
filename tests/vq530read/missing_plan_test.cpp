// The plan of a night with a store, from what the store holds of the meter: which hourly days,
// whether the parameters and the monthly record are read, on a small made-up history each.

#include "meter/records/value_decoding.h"
#include "vq530read/missing_plan.h"

#include <gtest/gtest.h>

namespace {

using records::Quantity;
using records::RecordKind;

// A fixed day keeps the expected dates constant: yesterday is 19 May, and the last complete month
// is April.
const QDate today(2024, 5, 20);
const QDateTime now(today, QTime(1, 0));
// Shortly before `now`: the days up to yesterday had ended when it was read.
const QDateTime lastNight(today, QTime(0, 50));

// What one earlier read left in the store.
struct Stored {
    QList<QDate> fullDays;    // every hour answered
    QList<QDate> partDays;    // hour 5 missing
    bool monthRecord = false; // April's monthly record, all nine values
    int monthValues = 9;      // of it
    // Left empty, the history has no time at which the parameters were read, so they have to be
    // read.
    std::optional<int> parametersDaysAgo;
    // Set separately from the day lists; false stands for a meter of which the store has no hourly
    // value at all.
    bool anyHours = true;
};

struct Case {
    const char* name;
    Stored stored;
    // Counted back from yesterday: with 3 the window is 17 to 19 May.
    int depth;
    QList<QDate> hourlyDays;
    bool parameters;
    bool monthly;
    QDate beyondDepth = {}; // the newest day the store lacks that the depth leaves unread
};

// Builds an answered value with a fixed number, since the plan is tested on which values are
// stored, not on how large they are.
records::ValueRecord value(RecordKind kind, QDateTime period, int channel, Quantity quantity) {
    records::ValueRecord record;
    record.kind = kind;
    record.period = std::move(period);
    record.channel = channel;
    record.quantity = quantity;
    record.value = 1;
    record.answered = true;
    return record;
}

// The nine values of a record: four rates or volumes, Tc, four operating hours.
QList<records::ValueRecord> nine(RecordKind kind, const QDateTime& period, Quantity channels) {
    // Four channels with two quantities each, plus the mains hours on channel 0, make nine. The
    // mains hours come last, so cutting the list to eight leaves them out.
    QList<records::ValueRecord> values;
    for (int channel = 1; channel <= 4; ++channel)
        values << value(kind, period, channel, channels)
               << value(kind, period, channel, Quantity::OperatingHours);
    values << value(kind, period, 0, Quantity::MainsHours);
    return values;
}

// Fills the history and the known values from the same records. missingPlan takes both, so they
// must agree; a value put in only one of them would describe a store that cannot occur.
store::MeterHistory historyOf(const Stored& stored, records::KnownValues& known) {
    store::MeterHistory history;
    history.anyHourValue = stored.anyHours;
    // Whole days back from `now`, so 7 means exactly seven days old, the edge that the last case
    // tests.
    if (stored.parametersDaysAgo)
        history.parametersRead = now.addDays(-*stored.parametersDaysAgo);
    const auto keep = [&](const QList<records::ValueRecord>& values) {
        for (const auto& v : values)
            history.values << store::StoredValue{v, lastNight};
    };
    // A full day gives 24 * 9 = 216 values. A partly answered one lacks all nine of hour 5 and
    // gives 207.
    for (const QDate& day : stored.fullDays + stored.partDays)
        for (int hour = 0; hour < 24; ++hour)
            if (hour != 5 || stored.fullDays.contains(day))
                keep(nine(RecordKind::Hour, records::meterWallTime(day, QTime(hour, 0)),
                          Quantity::FlowRate));
    if (stored.monthRecord)
        keep(nine(RecordKind::Month, records::meterWallTime(QDate(2024, 4, 1), QTime(0, 0)),
                  Quantity::Volume)
                 .mid(0, stored.monthValues));
    // Runs after all values are collected, and passes on the time each was read, because a value
    // read before its period ended is refused.
    for (const auto& v : history.values)
        known.add(v.record, v.readAt);
    return history;
}

// Both ends are included and all days are in May 2024, so days(19, 19) is yesterday alone.
QList<QDate> days(int first, int last) {
    QList<QDate> list;
    for (int day = first; day <= last; ++day)
        list << QDate(2024, 5, day);
    return list;
}

TEST(MissingPlan, ReadsWhatTheStoreLacks) {
    // The window ends yesterday and is cut short by the last full day. With 10 to 16 May full and
    // a depth of 7 it would start on 13 May, but the plan starts on the 17th. With only 1 to 5 May
    // full and a depth of 3, it reads 17 to 19 May and names the 16th as the newest day left out.
    const QList<Case> cases = {
        {"a meter new to the store: yesterday only, everything else",
         {{}, {}, false, 9, std::nullopt, false},
         7,
         days(19, 19),
         true,
         true},
        {"last night read: only yesterday, parameters and month stored",
         {days(18, 18), {}, true, 9, 1, true},
         7,
         days(19, 19),
         false,
         false},
        {"two nights missed: the days since the last full one",
         {days(10, 16), {}, true, 9, 3, true},
         7,
         days(17, 19),
         false,
         false},
        {"a partly answered day is read again",
         {days(10, 17), days(18, 18), true, 9, 2, true},
         7,
         days(18, 19),
         false,
         false},
        {"no full day within the depth: the whole depth, the days before it named",
         {days(1, 5), {}, true, 9, 2, true},
         3,
         days(17, 19),
         false,
         false,
         QDate(2024, 5, 16)},
        {"no full day within the depth, the day before it full: nothing beyond",
         {days(10, 15), {}, true, 9, 2, true},
         4,
         days(16, 19),
         false,
         false},
        {"the day before the depth partly answered is named",
         {days(10, 14), days(15, 15), true, 9, 2, true},
         4,
         days(16, 19),
         false,
         false,
         QDate(2024, 5, 15)},
        {"yesterday already full: no hourly report",
         {days(18, 19), {}, true, 9, 1, true},
         7,
         {},
         false,
         false},
        {"parameters older than their age, month record incomplete",
         {days(18, 18), {}, true, 8, 8, true},
         7,
         days(19, 19),
         true,
         true},
        {"parameters exactly as old as allowed stay",
         {days(18, 18), {}, true, 9, 7, true},
         7,
         days(19, 19),
         false,
         false},
    };
    const vq530read::ReadChoice choice = vq530read::nightlyChoice(today);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::KnownValues known;
        // This call also fills `known`, so it has to come before the plan is made.
        const store::MeterHistory history = historyOf(c.stored, known);
        vq530read::MissingReads settings;
        // Only the depth is set. The age allowed for the parameters is left at its default, and
        // the cases fix its edge: seven days old is kept, eight is read again.
        settings.hourlyDepth = c.depth;
        const auto plan = vq530read::missingPlan(choice, now, history, known, settings);
        EXPECT_EQ(plan.hourlyDays, c.hourlyDays);
        // Cases that leave beyondDepth out compare with a null date, meaning that no day was left
        // unread beyond the depth.
        EXPECT_EQ(plan.hourlyBeyondDepth, c.beyondDepth);
        EXPECT_EQ(plan.parameters, c.parameters);
        // Only whether a monthly record is read is checked here; which months are chosen is the
        // next test's subject.
        EXPECT_EQ(plan.monthlyMonths.isEmpty(), !c.monthly);
        // The clock and May's daily block are in the plan whatever the store holds, even when
        // yesterday is full and no hourly day is read.
        EXPECT_TRUE(plan.clock);
        EXPECT_EQ(plan.dailyMonths, QList<QDate>{QDate(2024, 5, 1)});
        EXPECT_TRUE(plan.dailyFromKnown);
    }
}

// Nights missed over a month's end: the catch-up reads the daily block of every month its
// hourly days fall in, and the monthly record of the month before each, as those nights would
// have; what the store has of them is left to the call (daily) or named (monthly).
TEST(MissingPlan, ACatchUpOverAMonthsEndReadsTheMonthsTheMissedNightsWould) {
    struct CatchUp {
        const char* name;
        QDate today;
        // The only day whose hours are put in the store; the days before it stay absent.
        QDate lastFullDay;
        QList<QDate> storedMonths; // monthly records stored whole
        int depth;
        // Only the two ends of the hourly days are compared, not the days between them.
        QList<QDate> firstAndLastHourlyDay;
        QList<QDate> dailyMonths;
        QList<QDate> monthlyMonths;
        QStringList fromStore;
    };
    // In the first case yesterday is 3 June, so seven days reach back to 28 May. The days fall in
    // May and June, so both daily blocks are read, and the monthly records wanted are April's and
    // May's. April's is stored, so it is named and only May's is read. With a depth of 3 the days
    // start on 1 June, and May's daily block and April's record drop out.
    const QList<CatchUp> cases = {
        {"a week without reads over the end of May",
         QDate(2024, 6, 4),
         QDate(2024, 5, 26),
         {QDate(2024, 4, 1)},
         7,
         {QDate(2024, 5, 28), QDate(2024, 6, 3)},
         {QDate(2024, 5, 1), QDate(2024, 6, 1)},
         {QDate(2024, 5, 1)},
         {QStringLiteral("monthly 2024-04")}},
        {"the depth ends in June: May is not read",
         QDate(2024, 6, 4),
         QDate(2024, 5, 26),
         {QDate(2024, 4, 1)},
         3,
         {QDate(2024, 6, 1), QDate(2024, 6, 3)},
         {QDate(2024, 6, 1)},
         {QDate(2024, 5, 1)},
         {}},
        {"the night of the 1st missed after a leap February",
         QDate(2024, 3, 2),
         QDate(2024, 2, 28),
         {},
         7,
         {QDate(2024, 2, 29), QDate(2024, 3, 1)},
         {QDate(2024, 2, 1), QDate(2024, 3, 1)},
         {QDate(2024, 1, 1), QDate(2024, 2, 1)},
         {}},
        {"the year's end missed",
         QDate(2025, 1, 3),
         QDate(2024, 12, 29),
         {QDate(2024, 11, 1)},
         7,
         {QDate(2024, 12, 30), QDate(2025, 1, 2)},
         {QDate(2024, 12, 1), QDate(2025, 1, 1)},
         {QDate(2024, 12, 1)},
         {QStringLiteral("monthly 2024-11")}},
        {"two months' ends within a deep catch-up",
         QDate(2024, 7, 2),
         QDate(2024, 5, 30),
         {QDate(2024, 4, 1), QDate(2024, 5, 1)},
         62,
         {QDate(2024, 5, 31), QDate(2024, 7, 1)},
         {QDate(2024, 5, 1), QDate(2024, 6, 1), QDate(2024, 7, 1)},
         {QDate(2024, 6, 1)},
         {QStringLiteral("monthly 2024-04"), QStringLiteral("monthly 2024-05")}},
    };
    for (const CatchUp& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime at(c.today, QTime(1, 0));
        store::MeterHistory history;
        // Marks the meter as already known to the store; for a new one the plan would take
        // yesterday only.
        history.anyHourValue = true;
        history.parametersRead = at.addDays(-1);
        records::KnownValues known;
        // Each value goes into both the history and the known values, stamped one minute before
        // the run, when the stored periods had ended.
        const auto keep = [&](const QList<records::ValueRecord>& values) {
            for (const auto& v : values) {
                history.values << store::StoredValue{v, at.addSecs(-60)};
                known.add(v, at.addSecs(-60));
            }
        };
        // One full day is enough to stop the search backwards. In the case with a depth of 62 the
        // plan starts on 31 May, the day after it, although the earlier days of May are not stored
        // either.
        for (int hour = 0; hour < 24; ++hour)
            keep(nine(RecordKind::Hour, records::meterWallTime(c.lastFullDay, QTime(hour, 0)),
                      Quantity::FlowRate));
        for (const QDate& month : c.storedMonths)
            keep(nine(RecordKind::Month, records::meterWallTime(month, QTime(0, 0)),
                      Quantity::Volume));
        vq530read::MissingReads settings;
        settings.hourlyDepth = c.depth;
        const auto plan =
            vq530read::missingPlan(vq530read::nightlyChoice(c.today), at, history, known, settings);
        // An assertion that ends the test, because first() and last() below must not be called on
        // an empty list.
        ASSERT_FALSE(plan.hourlyDays.isEmpty());
        EXPECT_EQ((QList<QDate>{plan.hourlyDays.first(), plan.hourlyDays.last()}),
                  c.firstAndLastHourlyDay);
        EXPECT_EQ(plan.dailyMonths, c.dailyMonths);
        EXPECT_TRUE(plan.dailyFromKnown);
        EXPECT_EQ(plan.monthlyMonths, c.monthlyMonths);
        // The plan may name other things taken from the store as well, so only the monthly entries
        // are kept for the comparison.
        QStringList monthsFromStore;
        for (const QString& what : plan.fromStore)
            if (what.startsWith(QStringLiteral("monthly")))
                monthsFromStore << what;
        EXPECT_EQ(monthsFromStore, c.fromStore);
        // The store's history must reach back to all of it.
        EXPECT_LE(
            vq530read::historyStart(vq530read::nightlyChoice(c.today), c.depth),
            records::meterWallTime(c.monthlyMonths.value(0, c.dailyMonths.first()), QTime(0, 0)));
    }
}

TEST(MissingPlan, AValueReadBeforeItsPeriodEndedIsNotKnown) {
    records::KnownValues known;
    const auto hour =
        value(RecordKind::Hour, records::meterWallTime(today, QTime(0, 0)), 1, Quantity::FlowRate);
    // The hour from 00:00 ends at 01:00. Read at 00:30 it is still running and is refused; read at
    // exactly 01:00 it is accepted, so the end itself counts as ended.
    EXPECT_FALSE(known.add(hour, QDateTime(today, QTime(0, 30))));
    EXPECT_TRUE(known.add(hour, QDateTime(today, QTime(1, 0))));
    // An unanswered value for the following hour. It is added a day after `now`, long after that
    // hour ended, so the missing answer is the only reason left to refuse it.
    auto silent = hour;
    silent.answered = false;
    silent.period = silent.period.addSecs(3600);
    EXPECT_FALSE(known.add(silent, now.addDays(1)));
    // The refused attempt at 00:30 left nothing behind: the hour holds one value, from the second
    // call.
    EXPECT_EQ(known.valuesOf(RecordKind::Hour, hour.period), 1);
    EXPECT_FALSE(known.find(RecordKind::Hour, silent.period, 1, Quantity::FlowRate));
}

TEST(MissingPlan, HistoryReachesBackToTheOldestPeriodThePlanNeeds) {
    // With a depth of 7 the hourly days start on 13 May and stay within May, so the month before,
    // April, decides how far back the history goes.
    const vq530read::ReadChoice choice = vq530read::nightlyChoice(today);
    // The monthly record of April is the oldest; a deep hourly window goes further.
    EXPECT_EQ(vq530read::historyStart(choice, 7),
              records::meterWallTime(QDate(2024, 4, 1), QTime(0, 0)));
    // 62 days back is 19 March: its month's daily block and the monthly record of February.
    EXPECT_EQ(vq530read::historyStart(choice, 62),
              records::meterWallTime(QDate(2024, 2, 1), QTime(0, 0)));
}

} // namespace
