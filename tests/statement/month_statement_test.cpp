// The statement built from a real SQLite store: the periods by reporting day or calendar
// month, the integrators at their ends, and every missing or doubtful value named.
#include "flowview/statement/month_statement.h"
#include "flowview/statement/statement_texts.h"
#include "statement_store.h"

#include <cmath>
#include <limits>

namespace {

using statement::Fault;
using statement::Flag;
using statement::Item;

// The month is passed as its first day, the same form parseMonth returns for "2024-05".
const QDate may(2024, 5, 1);

// Gives one line per flag, each ending in a newline. The tests print it when a check fails, and
// some search it for a phrase, so changing the wording in flagText can fail them.
std::string flagsText(const statement::NodeStatement& node) {
    std::string text;
    for (const Flag& flag : node.flags)
        text += statement::flagText(flag, node.source).toStdString() + "\n";
    return text;
}

// The channel here counts from 1, while node.channels counts from 0: a flag on channel 2 belongs
// to channels[1]. Values of the whole meter, such as MainsHours, carry channel 0.
bool hasFlag(const statement::NodeStatement& node, Item item, int channel, Fault fault) {
    return std::any_of(node.flags.begin(), node.flags.end(), [&](const Flag& flag) {
        return flag.item == item && flag.channel == channel && flag.fault == fault;
    });
}

// Works on the store the fixture prepares, opened for reading. The first node is checked with a
// reporting day, the second without one, then the sums over both.
TEST_F(StatementStore, GroupOfAllNodesTakesEachMetersPeriodAndNamesEveryDoubt) {
    auto db = openForReading();
    ASSERT_TRUE(db);
    QString error;
    // An empty list of names asks for every node. A node without records of the month is then left
    // out without an error, unlike one asked for by name.
    const auto built = statement::buildStatement(db->database(), may, {}, &error);
    ASSERT_TRUE(built) << error.toStdString();
    ASSERT_EQ(built->nodes.size(), 2); // "Склад" has no record of May's periods
    const statement::NodeStatement& boiler = built->nodes[0];
    const statement::NodeStatement& pumps = built->nodes[1];
    ASSERT_EQ(boiler.node, "Котельная");
    ASSERT_EQ(pumps.node, "Насосная");

    // Reporting day 25.9 is day 25: from the 26th of April to the 25th of May.
    EXPECT_EQ(boiler.serial, "12345");
    ASSERT_EQ(boiler.reportingDay, 25);
    EXPECT_EQ(boiler.firstDay, QDate(2024, 4, 26));
    EXPECT_EQ(boiler.lastDay, QDate(2024, 5, 25));
    // Both end days count: 5 days of April and 25 of May make 30 days, and 30 x 24 = 720 hours.
    EXPECT_EQ(boiler.periodHours, 720);
    const auto& c = boiler.channels;
    EXPECT_EQ(c[0].startVolume, 1000.5);
    EXPECT_EQ(c[0].endVolume, 1150.75);
    EXPECT_EQ(c[0].difference, 150.25);
    EXPECT_EQ(c[0].monthVolume, 150.25);
    EXPECT_FALSE(c[0].volumeDisagrees);
    // The integrators moved by 100 but the month record says 90. A gap of 10 is far beyond what
    // rounding explains, so the line is marked, yet both values stay in it.
    EXPECT_EQ(c[1].difference, 100);
    EXPECT_EQ(c[1].monthVolume, 90);
    EXPECT_TRUE(c[1].volumeDisagrees);
    EXPECT_FALSE(c[2].volumeDisagrees);
    EXPECT_EQ(c[1].operatingHours, 700.5);
    EXPECT_FALSE(c[2].operatingHours); // 730 h in a period of 720 h
    // Without a start reading there is nothing to subtract from, so the difference stays empty
    // although the end reading of 50 is known and kept.
    EXPECT_FALSE(c[3].startVolume);
    EXPECT_FALSE(c[3].difference);
    EXPECT_FALSE(c[3].monthVolume);
    EXPECT_EQ(c[3].endVolume, 50);
    EXPECT_EQ(boiler.mainsHours, 716.25);
    // Derived from the period's length: 720 - 716.25 = 3.75.
    EXPECT_EQ(boiler.hoursWithoutMains, 3.75);
    // The exact count matters: together with the four checks below it proves that no other flag
    // was raised. Channel 4's empty difference therefore gets no flag of its own; the unanswered
    // start reading already explains it.
    EXPECT_EQ(boiler.flags.size(), 4) << flagsText(boiler);
    EXPECT_TRUE(hasFlag(boiler, Item::MonthVolume, 2, Fault::VolumeDisagrees));
    EXPECT_TRUE(hasFlag(boiler, Item::OperatingHours, 3, Fault::AboveHours));
    EXPECT_TRUE(hasFlag(boiler, Item::StartVolume, 4, Fault::NotAnswered));
    EXPECT_TRUE(hasFlag(boiler, Item::MonthVolume, 4, Fault::NotAnswered));

    // No reporting day: the calendar month as the store keeps the record.
    EXPECT_FALSE(pumps.reportingDay);
    EXPECT_EQ(pumps.firstDay, QDate(2024, 5, 1));
    EXPECT_EQ(pumps.lastDay, QDate(2024, 5, 31));
    // 31 days x 24 = 744 hours.
    EXPECT_EQ(pumps.periodHours, 744);
    EXPECT_EQ(pumps.storedStart, "2024-05-01T00:00:00");
    // The stored end is the first moment after the period, midnight of 1 June, while lastDay is
    // the last day inside it, 31 May.
    EXPECT_EQ(pumps.storedEnd, "2024-06-01T00:00:00");
    EXPECT_EQ(pumps.channels[0].difference, 5.5);
    EXPECT_EQ(pumps.channels[3].operatingHours, 744);
    EXPECT_FALSE(pumps.mainsHours);
    // Unknown mains hours must leave this empty too. Counting them as zero would claim 744 hours
    // without mains.
    EXPECT_FALSE(pumps.hoursWithoutMains);
    ASSERT_EQ(pumps.flags.size(), 1) << flagsText(pumps);
    EXPECT_TRUE(hasFlag(pumps, Item::MainsHours, 0, Fault::NotAnswered));

    // The two totals lie 10 apart, the same gap as between 100 and 90 on the first node's channel
    // 2: a disagreement is flagged, not taken out of the sums.
    EXPECT_EQ(built->totalMonthVolume, 347.75);
    EXPECT_EQ(built->totalDifference, 357.75);
}

TEST_F(StatementStore, NodesAreChosenByNameAndAMonthOrNodeWithoutRecordsFails) {
    auto db = openForReading();
    ASSERT_TRUE(db);
    QString error;
    const auto one = statement::buildStatement(db->database(), may, {"Насосная"}, &error);
    ASSERT_TRUE(one) << error.toStdString();
    ASSERT_EQ(one->nodes.size(), 1);
    EXPECT_FALSE(one->group());
    EXPECT_EQ(one->nodes[0].serial, "777");
    // The sum follows the choice of nodes: 7.5 here against 347.75 for all of them.
    EXPECT_EQ(one->totalMonthVolume, 7.5);

    struct Case {
        QDate month;
        QStringList nodes;
        const char* error;
    };
    // One named node without records fails the whole statement, even though the other one has
    // them. With no names given, the failure is that the month has no records at all.
    for (const Case& c :
         {Case{may, {"Насосная", "Склад"}, "node \"Склад\" has no records of 2024-05 in the store"},
          Case{QDate(2024, 3, 1), {}, "the store has no records of 2024-03"}}) {
        // Cleared so that a message left by the previous case can't pass for this one's.
        error.clear();
        EXPECT_FALSE(statement::buildStatement(db->database(), c.month, c.nodes, &error));
        EXPECT_EQ(error, QString::fromUtf8(c.error));
    }
}

TEST(StatementRules, AValueReadBeforeItsPeriodEndedIsNamedAndLeftOutOfTheSums) {
    // May read on the 20th by the meter's clock: its month record and the day-end of the 31st
    // stood where the meter was then, not at the end of the month.
    const auto row = [](const char* kind, const char* start, int channel, const char* quantity,
                        double value, const char* flags = "") {
        // Every row is marked as answered, so a value can be refused here only because of its
        // flags, not for want of an answer.
        store::ReadingRow r;
        r.serial = QStringLiteral("812");
        r.node = QStringLiteral("Котельная");
        r.kind = QString::fromLatin1(kind);
        r.periodStart = QString::fromLatin1(start);
        r.channel = channel;
        r.quantity = QString::fromLatin1(quantity);
        r.value = value;
        r.answered = true;
        r.flags = QString::fromLatin1(flags);
        return r;
    };
    // Channel 1 carries the flag on its end reading and its month record, channel 2 on neither, so
    // channel 2 shows that the doubt stays with the values it belongs to. Tc is a row of the whole
    // meter and has channel 0.
    const QList<store::ReadingRow> rows{
        row("day-end", "2024-04-30T23:59:59", 1, "V", 1000),
        row("day-end", "2024-05-31T23:59:59", 1, "V", 1080, "after-meter-clock"),
        row("day-end", "2024-04-30T23:59:59", 2, "V", 500),
        row("day-end", "2024-05-31T23:59:59", 2, "V", 550),
        row("month", "2024-05-01T00:00:00", 1, "V", 80, "after-meter-clock"),
        row("month", "2024-05-01T00:00:00", 2, "V", 50),
        row("month", "2024-05-01T00:00:00", 0, "Tc", 480, "after-meter-clock"),
    };
    QString error;
    // The callback has no value to give, and the statement takes the day-ends of 30 April and 31
    // May, the two ends of the calendar month.
    const auto built = statement::statementOfRows(
        may, {}, rows, [](const QString&, QString*) { return std::nullopt; }, &error);
    ASSERT_TRUE(built) << error.toStdString();
    ASSERT_EQ(built->nodes.size(), 1);
    const statement::NodeStatement& node = built->nodes[0];
    EXPECT_FALSE(node.channels[0].endVolume);
    // 1080 - 1000 = 80 would look sound and even match the month record, which was cut short in
    // the same way. An end reading that is refused must take the difference with it.
    EXPECT_FALSE(node.channels[0].difference);
    EXPECT_FALSE(node.channels[0].monthVolume);
    EXPECT_EQ(node.channels[1].difference, 50);
    // Only channel 2 counts: 50, not 50 + 80 = 130.
    EXPECT_EQ(node.monthVolumeTotal(), 50);
    EXPECT_EQ(node.differenceTotal(), 50);
    EXPECT_FALSE(node.mainsHours);
    EXPECT_TRUE(hasFlag(node, Item::EndVolume, 1, Fault::PeriodNotOver)) << flagsText(node);
    EXPECT_TRUE(hasFlag(node, Item::MonthVolume, 1, Fault::PeriodNotOver)) << flagsText(node);
    EXPECT_TRUE(hasFlag(node, Item::MainsHours, 0, Fault::PeriodNotOver)) << flagsText(node);
    EXPECT_TRUE(flagsText(node).find("период не закончился по часам счётчика") != std::string::npos)
        << flagsText(node);
}

// A row of the store's view of meter 812: a V of channel 1, given by a read of `node` at
// `readAt`.
store::ReadingRow channelOneVolume(const char* node, const char* readAt, const char* kind,
                                   const char* start, double value) {
    store::ReadingRow r;
    r.serial = QStringLiteral("812");
    // Node names are Cyrillic and need UTF-8; the kinds and times are plain ASCII, for which
    // Latin-1 is enough.
    r.node = QString::fromUtf8(node);
    r.kind = QString::fromLatin1(kind);
    r.periodStart = QString::fromLatin1(start);
    r.channel = 1;
    r.quantity = QStringLiteral("V");
    r.value = value;
    r.answered = true;
    r.readAt = QString::fromLatin1(readAt);
    return r;
}

TEST(StatementRules, AMetersPeriodsStayTogetherUnderTheNodeItWasLastCalledAs) {
    // Each period names the read that last wrote it: a node renamed in the node file, a meter
    // moved to another node or an engineer's visit on a direct line leave one meter's start,
    // end and month under different names, and each is still the same meter's.
    struct Case {
        const char* what;
        const char* startNode;
        const char* endNode;
        const char* monthNode;
        const char* named; // the node the statement puts the meter under
    };
    // The meter goes under the name given by its latest read that was not a direct-line visit. A
    // visit after the others therefore doesn't take the name away, and a meter read only on a
    // direct line still gets its statement.
    for (const Case& c : {
             Case{"node renamed", "Склад", "Склад-2", "Склад-2", "Склад-2"},
             Case{"meter moved", "Котельная", "Насосная", "Насосная", "Насосная"},
             Case{"direct-line visit at the end", "Котельная", "", "Котельная", "Котельная"},
             Case{"direct-line visit last", "Котельная", "Котельная", "", "Котельная"},
             Case{"direct line only", "", "", "", ""},
         }) {
        // The times of reading rise from row to row, 1 May, 1 June, 2 June, so the month record is
        // the latest read and the start reading the oldest.
        const QList<store::ReadingRow> rows{
            channelOneVolume(c.startNode, "2024-05-01T01:00:00", "day-end", "2024-04-30T23:59:59",
                             1000),
            channelOneVolume(c.endNode, "2024-06-01T01:00:00", "day-end", "2024-05-31T23:59:59",
                             1080),
            channelOneVolume(c.monthNode, "2024-06-02T01:00:00", "month", "2024-05-01T00:00:00",
                             80),
        };
        // Asked for by name, the meter must still bring the rows stored under its other names.
        // Filtering rows by node before they are grouped by meter would lose the start reading of
        // a renamed node.
        for (const QStringList& asked : {QStringList{}, QStringList{QString::fromUtf8(c.named)}}) {
            QString error;
            const auto built = statement::statementOfRows(
                may, asked, rows, [](const QString&, QString*) { return std::nullopt; }, &error);
            ASSERT_TRUE(built) << c.what << ": " << error.toStdString();
            ASSERT_EQ(built->nodes.size(), 1) << c.what;
            const statement::NodeStatement& node = built->nodes[0];
            EXPECT_EQ(node.node, QString::fromUtf8(c.named)) << c.what;
            EXPECT_EQ(node.channels[0].startVolume, 1000) << c.what;
            EXPECT_EQ(node.channels[0].endVolume, 1080) << c.what;
            EXPECT_EQ(node.channels[0].difference, 80) << c.what;
            EXPECT_EQ(node.channels[0].monthVolume, 80) << c.what;
            // A row lost to another name would show up as a Missing flag on its value.
            for (const Item item : {Item::StartVolume, Item::EndVolume, Item::MonthVolume})
                EXPECT_FALSE(hasFlag(node, item, 1, Fault::Missing)) << c.what << "\n"
                                                                     << flagsText(node);
            EXPECT_EQ(built->totalDifference, 80) << c.what;
        }
    }
}

TEST(StatementRules, AnIntegratorThatWentBackGivesNoDifferenceAndIsNamed) {
    // Channel 1 was reset during May, channel 2's count passed the largest a meter holds and
    // went on from the most negative one; channel 3 counted on as it should.
    struct Channel {
        double start, end, month;
    };
    // Plain subtraction would give 30 - 5000 = -4970 on channel 1 and a negative number on channel
    // 2 as well. Channel 3 gives 110 - 100 = 10, equal to its month volume.
    const Channel channels[] = {{5000, 30, 150}, {2147483.5, -2147482.25, 2.25}, {100, 110, 10}};
    QList<store::ReadingRow> rows;
    for (int i = 0; i < 3; ++i) {
        const Channel& c = channels[i];
        for (store::ReadingRow row : {channelOneVolume("Котельная", "2024-05-01T01:00:00",
                                                       "day-end", "2024-04-30T23:59:59", c.start),
                                      channelOneVolume("Котельная", "2024-06-01T01:00:00",
                                                       "day-end", "2024-05-31T23:59:59", c.end),
                                      channelOneVolume("Котельная", "2024-06-02T01:00:00", "month",
                                                       "2024-05-01T00:00:00", c.month)}) {
            // The helper makes rows of channel 1 only, so each copy is moved to its own channel
            // before it is stored.
            row.channel = i + 1;
            rows.append(row);
        }
    }
    QString error;
    const auto built = statement::statementOfRows(
        may, {}, rows, [](const QString&, QString*) { return std::nullopt; }, &error);
    ASSERT_TRUE(built) << error.toStdString();
    const statement::NodeStatement& node = built->nodes[0];
    for (int channel : {1, 2}) {
        const statement::ChannelLine& line = node.channels[static_cast<std::size_t>(channel - 1)];
        // Both readings stay in the statement as they were read; only the difference is withheld.
        EXPECT_EQ(line.startVolume, channels[channel - 1].start);
        EXPECT_EQ(line.endVolume, channels[channel - 1].end);
        EXPECT_FALSE(line.difference) << channel;
        EXPECT_EQ(line.monthVolume, channels[channel - 1].month);
        EXPECT_TRUE(hasFlag(node, Item::Difference, channel, Fault::WentBack)) << flagsText(node);
        // The went-back remark says why; a disagreement with no difference would not.
        EXPECT_FALSE(hasFlag(node, Item::MonthVolume, channel, Fault::VolumeDisagrees))
            << flagsText(node);
    }
    EXPECT_EQ(node.channels[2].difference, 10);
    // Only channel 3 has a difference to add, while the month total below takes all three
    // channels: 150 + 2.25 + 10 = 162.25. After a reset the two sums no longer cover the same
    // channels.
    EXPECT_EQ(node.differenceTotal(), 10);
    EXPECT_EQ(built->totalDifference, 10);
    EXPECT_EQ(node.monthVolumeTotal(), 162.25);
    EXPECT_TRUE(flagsText(node).find("канал 1, разность показаний: показания на конец периода 30 "
                                     "м3 меньше, чем на начало 5000 м3 (сброс или переполнение "
                                     "интегратора)") != std::string::npos)
        << flagsText(node);
}

TEST(StatementRules, MonthsAreYearDashMonthOnly) {
    EXPECT_EQ(statement::parseMonth("2024-05"), QDate(2024, 5, 1));
    EXPECT_EQ(statement::parseMonth("2024-12"), QDate(2024, 12, 1));
    // The form is strict: two digits for the month, from 01 to 12, four for the year, and nothing
    // after them, not even a space.
    for (const char* bad : {"2024-13", "2024-00", "2024-5", "24-05", "2024-05-01", "", "2024-05 "})
        EXPECT_FALSE(statement::parseMonth(bad)) << bad;
}

TEST(StatementRules, VolumesDisagreeBeyondTheRoundingOfTheirDecimals) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double month, start, end;
        bool disagree;
    };
    // The allowed gap follows the decimals of the values. With two decimals 0.01 passes and 0.02
    // does not; with whole numbers 1 passes and 2 does not. Infinity and NaN must count as
    // disagreement, and NaN needs care because every ordering comparison with it is false, so a
    // bare "gap greater than limit" would let it through.
    for (const Case& c : {
             Case{150.25, 1000.5, 1150.75, false},
             Case{150.26, 1000.5, 1150.75, false}, // within 1.5 units of the second decimal
             Case{150.27, 1000.5, 1150.75, true},
             Case{101, 1000, 1100, false}, // whole numbers round by one
             Case{102, 1000, 1100, true},
             Case{0.1, 0.2, 0.3, false}, // 0.3 - 0.2 is not exactly 0.1
             Case{1, 0, inf, true},
             Case{nan, 0, 1, true},
             Case{1e300, -1e300, 1e300, true},
         })
        EXPECT_EQ(statement::volumesDisagree(c.month, c.start, c.end), c.disagree)
            << c.month << " " << c.start << " " << c.end;
}

} // namespace
