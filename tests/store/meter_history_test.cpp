// What the store tells a reader about a meter it is about to read: its answered values with
// the reads that gave them, whether it has hourly values at all, and its last sound parameter
// snapshot. A value read before its period ended counts only once a later read confirms it.

#include "meter/records/known_values.h"
#include "store/meter_history.h"
#include "store/store_fixture.h"
#include "store/store_records.h"

namespace {

using records::Quantity;
using records::RecordKind;
using store_records::at;
using store_records::value;

// Tests write reads of one meter, load its history through a newly opened store and, where the
// confirmation rule matters, pass it on to KnownValues. What they see has therefore been through
// the database and is not left over from the writing handle.
class MeterHistory : public StoreFixture {
protected:
    // The serial is fixed at 812, the default that history() looks up. A text in failures marks
    // the read as failed even when it carries values and parameters.
    static store::MeterRead read(QDateTime started, QList<records::ValueRecord> values,
                                 bool parameters, QStringList failures = {}) {
        store::MeterRead r;
        r.program = QStringLiteral("vq530read");
        r.started = std::move(started);
        r.serial = 812;
        r.values = std::move(values);
        r.failures = std::move(failures);
        if (parameters)
            r.parameters = {{0, QStringLiteral("Заводской номер"), 0, 812, true},
                            {3, QStringLiteral("Отчётный день"), 0, 25, true}};
        return r;
    }

    // at(1) is the lower bound of the values loaded. A failed load is recorded here but still
    // returned empty, so callers assert on the result before they use it.
    std::optional<store::MeterHistory> history(const QString& serial = QStringLiteral("812")) {
        auto db = openStore();
        QString error;
        auto loaded = store::loadMeterHistory(db->database(), serial, at(1), &error);
        EXPECT_TRUE(loaded) << error.toStdString();
        return loaded;
    }

    // The time of the read goes in with each record, because KnownValues needs it to tell a closed
    // period from one still running.
    static records::KnownValues known(const store::MeterHistory& history) {
        records::KnownValues values;
        for (const auto& stored : history.values)
            values.add(stored.record, stored.readAt);
        return values;
    }
};

TEST_P(MeterHistory, AValueReadBeforeItsPeriodEndedCountsOnceConfirmedLater) {
    // The read comes at 01:00 on the 17th: the hour of the 16th has ended, the day of the 17th has
    // not. The last record lies exactly on the lower bound and must still be loaded.
    const auto closedHour = value(RecordKind::Hour, at(16, 5), 1, Quantity::FlowRate, 20.25);
    const auto openDay = value(RecordKind::Day, at(17), 1, Quantity::FlowRate, 21.5);
    const auto silent = value(RecordKind::Day, at(16), 2, Quantity::FlowRate, 0, false);
    const auto before = value(RecordKind::Hour, at(1), 1, Quantity::FlowRate, 1); // from on
    {
        // The block closes this handle before history() opens the store again.
        auto db = openStore();
        ASSERT_TRUE(db->write(read(at(17, 1), {closedHour, openDay, silent, before}, true)).ok);
    }
    auto first = history();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->anyHourValue);
    EXPECT_EQ(first->parametersRead, at(17, 1));
    // Four values were written and one was unanswered. The open day is among the three: the
    // history keeps it, and only the lookup below holds it back.
    EXPECT_EQ(first->values.size(), 3) << "the unanswered value is not history";
    auto values = known(*first);
    EXPECT_EQ(values.find(RecordKind::Hour, at(16, 5), 1, Quantity::FlowRate), 20.25);
    EXPECT_FALSE(values.find(RecordKind::Day, at(17), 1, Quantity::FlowRate))
        << "read while the 17th was still going on";

    // The next night gives the same figure for the 17th; its parameter read failed.
    {
        auto db = openStore();
        // The same record is written again an hour after the 17th has closed, which confirms it.
        // The read also brings parameters, but its failure keeps them from becoming the snapshot,
        // so the time stays at the first night.
        ASSERT_TRUE(db->write(read(at(18, 1), {openDay}, true, {"hourly: cut"})).ok);
        EXPECT_EQ(count(*db, "value_history"), 0) << "the value did not change";
    }
    auto second = history();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->parametersRead, at(17, 1)) << "a failed read is no snapshot";
    values = known(*second);
    EXPECT_EQ(values.find(RecordKind::Day, at(17), 1, Quantity::FlowRate), 21.5);
    EXPECT_EQ(values.valuesOf(RecordKind::Day, at(17)), 1);
}

TEST_P(MeterHistory, AMeterTheStoreHasNeverSeenHasNoHistory) {
    {
        auto db = openStore();
        ASSERT_TRUE(db->write(read(at(17, 1), {}, false)).ok);
    }
    // 812 has a read with nothing in it and 999 has no read at all. Both load successfully as an
    // empty history, so an unknown meter is not an error.
    for (const QString& serial : {QStringLiteral("812"), QStringLiteral("999")}) {
        const auto none = history(serial);
        ASSERT_TRUE(none);
        EXPECT_FALSE(none->anyHourValue);
        EXPECT_FALSE(none->parametersRead);
        EXPECT_TRUE(none->values.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, MeterHistory, testing::Values(Engine::Sqlite, Engine::Postgres),
                         engineName);

} // namespace
