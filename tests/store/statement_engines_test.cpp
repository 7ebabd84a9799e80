// The monthly statement reads the same from both engines: the reporting day from the stored
// parameters, the day-end integrators at the period's ends, and the unanswered values named.

#include "flowview/statement/month_statement.h"
#include "store/store_fixture.h"
#include "store/store_records.h"

namespace {

using records::Quantity;
using records::RecordKind;
using store_records::value;

// Writes one called read with a reporting day, two day-end integrators and the month's values,
// then opens the store again read-only and builds the May statement from it. The expected figures
// follow from the few values written, so the same arithmetic is checked on SQLite and PostgreSQL.
class StatementEngines : public StoreFixture {};

TEST_P(StatementEngines, ReportingDayIntegratorsAndUnansweredValues) {
    {
        auto db = openStore();
        ASSERT_TRUE(db);
        store::MeterRead read;
        read.program = QStringLiteral("vq530read");
        read.call = true;
        read.node = 4;
        read.nodeName = QStringLiteral("Котельная");
        read.started = QDateTime(QDate(2024, 5, 21), QTime(2, 0));
        read.serial = 4321;
        records::ParameterRecord day;
        day.index = 3;
        day.value = 20;
        day.answered = true;
        read.parameters << day;
        // With reporting day 20, the May period runs from 21 April to 20 May, so its integrators
        // are the day ends of 20 April and 20 May.
        const QDateTime start(QDate(2024, 4, 20), QTime(23, 59, 59));
        const QDateTime end(QDate(2024, 5, 20), QTime(23, 59, 59));
        const QDateTime month(QDate(2024, 5, 1), QTime(0, 0));
        read.values << value(RecordKind::DayEnd, start, 1, Quantity::Volume, 10.125)
                    << value(RecordKind::DayEnd, end, 1, Quantity::Volume, 30.5)
                    << value(RecordKind::Month, month, 1, Quantity::Volume, 20.375)
                    << value(RecordKind::Month, month, 2, Quantity::Volume, 5, false)
                    << value(RecordKind::Month, month, 0, Quantity::MainsHours, 700);
        const store::WriteOutcome outcome = db->write(read);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    }
    QString error;
    auto db = store::ReadingsStore::open(location, &error, store::OpenMode::ReadOnly);
    ASSERT_TRUE(db) << error.toStdString();
    const auto built =
        statement::buildStatement(db->database(), QDate(2024, 5, 1), {"Котельная"}, &error);
    ASSERT_TRUE(built) << error.toStdString();
    ASSERT_EQ(built->nodes.size(), 1);
    const statement::NodeStatement& node = built->nodes[0];
    EXPECT_EQ(node.serial, "4321");
    EXPECT_EQ(node.reportingDay, 20);
    EXPECT_EQ(node.firstDay, QDate(2024, 4, 21));
    EXPECT_EQ(node.lastDay, QDate(2024, 5, 20));
    // 30.5 - 10.125 = 20.375, the very volume of the month record, so the two do not disagree.
    EXPECT_EQ(node.channels[0].difference, 20.375);
    EXPECT_FALSE(node.channels[0].volumeDisagrees);
    EXPECT_FALSE(node.channels[1].monthVolume);
    // 21 April to 20 May is 30 days, 720 hours, of which the meter counted 700.
    EXPECT_EQ(node.hoursWithoutMains, 20);
    const auto unanswered = [](const statement::Flag& flag) {
        return flag.fault == statement::Fault::NotAnswered;
    };
    // The count comes first: it makes sure that find_if below finds a flag to dereference.
    ASSERT_EQ(std::count_if(node.flags.begin(), node.flags.end(), unanswered), 1);
    EXPECT_EQ(std::find_if(node.flags.begin(), node.flags.end(), unanswered)->channel, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementEngines,
                         testing::Values(Engine::Sqlite, Engine::Postgres), engineName);

} // namespace
