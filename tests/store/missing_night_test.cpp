// A night with a readings store asks each meter only for what the store lacks: the first night
// reads the nightly set, the next one the new day and the clock, a second run of the same night
// nothing but the connection start and the clock. The daily block the next night writes is the
// block a whole read writes, with the days that have not closed yet left blank.

#include "common/pc_zone.h"
#include "store/pg_server.h"
#include "store_fixture.h"
#include "vq530read/node_store.h"
#include "vq530read/reader_fixture.h"
#include "vq530read/store_history.h"

#include <QSet>

namespace {

using records::RecordKind;

class MissingNight : public ReaderFixture, public testing::WithParamInterface<Engine> {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        QString url = prefix.filePath(QStringLiteral("readings.sqlite"));
        if (GetParam() == Engine::Postgres) {
            ASSERT_TRUE(pgServer().running()) << pgServer().problem().toStdString();
            url = pgServer().createDatabase();
            ASSERT_FALSE(url.isEmpty()) << pgServer().problem().toStdString();
        }
        location = *store::parseStoreLocation(url, nullptr);
        startSimulator();
    }

    // One night's reading on the direct line at `at`: what the store lacks, or the whole set
    // (the nightly one unless `choice` names another). The meter's clock stands `meterBehind`
    // seconds behind the PC's.
    const vq530read::NodeReading& night(const QDateTime& at, bool onlyMissing = true,
                                        std::optional<vq530read::ReadChoice> choice = {},
                                        qint64 meterBehind = 0) {
        clock = [at] {
            return at;
        };
        const QDateTime meter = at.addSecs(-meterBehind);
        const uint32_t code = vq530sim::makeDateCode(
            static_cast<unsigned>(meter.date().year()), static_cast<unsigned>(meter.date().month()),
            static_cast<unsigned>(meter.date().day()), static_cast<unsigned>(meter.time().hour()),
            static_cast<unsigned>(meter.time().minute()));
        simulator->withModel([code](vq530sim::MeterModel& model) { model.setClock(code, 0); });
        auto nightly = plan();
        nightly.choice = choice ? *choice : vq530read::nightlyChoice(at.date());
        std::optional<vq530read::NodeStore> nodeStore;
        vq530read::MissingReads missing;
        prepareEnvironment = [&](vq530read::RunEnvironment& environment, vq530read::RunLog& log) {
            nodeStore.emplace(location, log);
            missing.history = vq530read::historyFromStore(location, log);
            if (onlyMissing)
                environment.missing = &missing;
            environment.nodeDone =
                [&, done = environment.nodeDone](const vq530read::NodeReading& reading) {
                    nodeStore->write(reading);
                    done(reading);
                };
        };
        doneReadings.clear();
        const auto result = run(nightly);
        EXPECT_EQ(result.exitCode, 0) << log.toStdString();
        return doneReadings.last();
    }

    static QSet<QDate> daysOf(const QList<records::ValueRecord>& values) {
        QSet<QDate> days;
        for (const auto& value : values)
            days.insert(value.period.date());
        return days;
    }

    static QList<QByteArray> lines(const QByteArray& bytes) {
        QList<QByteArray> list = bytes.split('\n');
        if (!list.isEmpty() && list.last().isEmpty())
            list.removeLast();
        return list;
    }

    // The distinct flags of the hourly values stored for the hour beginning at `start`, "|"
    // between them.
    std::string storedHourFlags(const QString& start) {
        QString error;
        auto db = store::ReadingsStore::open(location, &error);
        EXPECT_TRUE(db) << error.toStdString();
        if (!db)
            return "no store";
        QSqlQuery query(db->database());
        query.prepare("SELECT DISTINCT flags FROM readings WHERE kind = 'hour' AND period_start = ?"
                      " ORDER BY flags");
        query.addBindValue(start);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        QStringList flags;
        while (query.next())
            flags << query.value(0).toString();
        return flags.join(u'|').toStdString();
    }

    store::StoreLocation location;
};

const QDateTime firstNight(QDate(2024, 5, 17), QTime(1, 0));
const QDateTime nextNight(QDate(2024, 5, 18), QTime(1, 0));

TEST_P(MissingNight, TheNextNightAsksOnlyForTheNewDayAndASecondRunForNothing) {
    const auto cold = night(firstNight);
    // The connection start, 124 parameters, the clock, the hourly report (26 records of 9), the
    // whole daily block of May (31 days and two day ends) and the monthly record of April.
    EXPECT_EQ(cold.requests, 6 + 124 + 1 + 26 * 9 + 33 * 9 + 9) << log.toStdString();
    EXPECT_EQ(daysOf(cold.hourly), QSet<QDate>{QDate(2024, 5, 16)});

    const auto warm = night(nextNight);
    EXPECT_EQ(warm.requests, 6 + 1 + 26 * 9) << log.toStdString();
    EXPECT_TRUE(warm.parameters.isEmpty());
    EXPECT_EQ(daysOf(warm.hourly), QSet<QDate>{QDate(2024, 5, 17)});
    EXPECT_TRUE(warm.daily.isEmpty()) << "the day and its end came with the hourly report";
    EXPECT_TRUE(warm.monthly.isEmpty());
    EXPECT_TRUE(log.contains("in the store already, not read: parameters (read "
                             "2024-05-17T01:00:00), monthly 2024-04"))
        << log.toStdString();
    EXPECT_TRUE(warm.ok()) << warm.failures.join("; ").toStdString();

    const QString stamp = "812D2024_05_18_01_00";
    EXPECT_FALSE(arcFile(stamp + "_chas.txt").isEmpty());
    EXPECT_TRUE(arcFile(stamp + "_mes.txt").isEmpty()) << "nothing new: not written again";
    const QByteArray merged = arcFile(stamp + "_sut.txt");
    const QByteArray chas = arcFile(stamp + "_chas.txt");

    const auto again = night(nextNight);
    EXPECT_EQ(again.requests, 6 + 1) << log.toStdString();
    EXPECT_TRUE(again.hourly.isEmpty());
    EXPECT_TRUE(log.contains("not read: parameters")) << log.toStdString();
    EXPECT_TRUE(log.contains("hourly 2024-05-17")) << log.toStdString();
    EXPECT_TRUE(log.contains("daily 2024-05")) << log.toStdString();
    EXPECT_EQ(arcFile(stamp + "_sut.txt"), merged) << "no block of a second run";
    EXPECT_EQ(arcFile(stamp + "_chas.txt"), chas);

    // The same night read whole appends the block a whole read writes.
    night(nextNight, false);
    const auto both = lines(arcFile(stamp + "_sut.txt"));
    const auto fromStore = lines(merged);
    ASSERT_EQ(both.size(), 2 * fromStore.size());
    const QList<QByteArray> whole = both.mid(fromStore.size());
    for (qsizetype i = 0; i < fromStore.size(); ++i) {
        // Table rows "| 18: |" to "| 31: |" are the days after the closing day, the 17th.
        const bool notClosed = whole[i].startsWith("| ") && whole[i].size() > 4 &&
                               whole[i].mid(2, 2).toInt() > 17 && whole[i].mid(4, 1) == ":";
        if (!notClosed) {
            EXPECT_EQ(fromStore[i], whole[i]) << "line " << i + 1;
            continue;
        }
        EXPECT_EQ(fromStore[i].count('|'), whole[i].count('|')) << "line " << i + 1;
        EXPECT_EQ(fromStore[i].left(8), whole[i].left(8));
        EXPECT_TRUE(fromStore[i].mid(8).trimmed().replace("|", "").trimmed().isEmpty())
            << fromStore[i].toStdString();
    }
}

// In a zone with summer time the meter's hours stay its own: the night after the spring change
// stores all 24 hours of the day (02:00 too, which the PC's clock skipped), each an hour long,
// and takes the day as read.
TEST_P(MissingNight, ANightAfterTheSpringChangeKeepsEveryHourOfTheMeter) {
    const PcZone zone("Europe/Berlin");
    const QDateTime spring(QDate(2024, 4, 1), QTime(1, 0));
    vq530read::ReadChoice hourly;
    hourly.hourly = true;
    hourly.hourlyDay = hourly.dailyMonth = hourly.monthlyMonth = QDate(2024, 3, 31);
    const auto first = night(spring, true, hourly);
    EXPECT_TRUE(first.ok()) << first.failures.join("; ").toStdString();

    QString error;
    auto db = store::ReadingsStore::open(location, &error);
    ASSERT_TRUE(db) << error.toStdString();
    QSqlQuery query(db->database());
    ASSERT_TRUE(query.exec("SELECT period_start, period_end, count(*), sum(CASE WHEN answered"
                           " THEN 1 ELSE 0 END), max(flags) FROM readings WHERE kind = 'hour'"
                           " AND period_start >= '2024-03-31' AND period_start < '2024-04-01'"
                           " GROUP BY period_start, period_end ORDER BY period_start"));
    int hour = 0;
    for (; query.next(); ++hour) {
        const QString start = QStringLiteral("2024-03-31T%1:00:00").arg(hour, 2, 10, QChar('0'));
        const QString end =
            hour == 23 ? QStringLiteral("2024-04-01T00:00:00")
                       : QStringLiteral("2024-03-31T%1:00:00").arg(hour + 1, 2, 10, QChar('0'));
        EXPECT_EQ(query.value(0).toString(), start);
        EXPECT_EQ(query.value(1).toString(), end);
        EXPECT_EQ(query.value(2).toInt(), 9) << start.toStdString();
        EXPECT_EQ(query.value(3).toInt(), 9) << start.toStdString();
    }
    EXPECT_EQ(hour, 24);
    // A day of 24 hours: its mains time of nearly 24 h is no more than the day has.
    ASSERT_TRUE(query.exec("SELECT count(*) FROM readings WHERE flags <> ''"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);

    const auto again = night(spring, true, hourly);
    EXPECT_EQ(again.requests, 6) << log.toStdString();
}

// A read in the hour the PC's clock goes through twice in autumn keeps the offset of its own
// instant, so that its time is one instant.
TEST_P(MissingNight, AReadInTheRepeatedHourOfAutumnKeepsItsOwnOffset) {
    const PcZone zone("Europe/Berlin");
    // 02:30 for the second time, in winter time: 01:30 UTC.
    const QDateTime autumn = QDateTime::fromSecsSinceEpoch(
        QDateTime(QDate(2024, 10, 27), QTime(1, 30), Qt::UTC).toSecsSinceEpoch());
    ASSERT_EQ(autumn.offsetFromUtc(), 3600);
    vq530read::ReadChoice clockOnly;
    clockOnly.clock = true;
    clockOnly.hourlyDay = clockOnly.dailyMonth = clockOnly.monthlyMonth = autumn.date();
    night(autumn, true, clockOnly);
    QString error;
    auto db = store::ReadingsStore::open(location, &error);
    ASSERT_TRUE(db) << error.toStdString();
    QSqlQuery query(db->database());
    ASSERT_TRUE(query.exec("SELECT started, utc_offset FROM reads ORDER BY id DESC"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), "2024-10-27T02:30:00");
    EXPECT_EQ(query.value(1).toInt(), 3600);
}

// Which days are missing does not depend on the engine: one engine is enough.
class MissingDays : public MissingNight {};

TEST_P(MissingDays, DaysMissingSinceTheLastFullDayAreReadUpToTheDepth) {
    night(firstNight); // May 16
    // Three nights without a read: the 17th to the 19th are missing on the 21st.
    const QDateTime later(QDate(2024, 5, 21), QTime(1, 0));
    const auto reading = night(later);
    EXPECT_EQ(daysOf(reading.hourly), (QSet<QDate>{QDate(2024, 5, 17), QDate(2024, 5, 18),
                                                   QDate(2024, 5, 19), QDate(2024, 5, 20)}));
    // The days 17 to 19 of the daily block came with their hourly reports as well.
    EXPECT_TRUE(reading.daily.isEmpty());
    EXPECT_EQ(reading.requests, 6 + 1 + 4 * 26 * 9) << log.toStdString();
}

// Two nights without reads over the end of May: the catch-up writes May's daily block, as the
// missed night of the 1st would have, from the store and the days of its hourly reports (the
// 30th and 31st, read on the 30th before they ended), and it is the block a whole read writes.
TEST_P(MissingDays, ACatchUpOverAMonthsEndWritesTheMonthJustEnded) {
    night(QDateTime(QDate(2024, 5, 30), QTime(1, 0)));
    const QDateTime later(QDate(2024, 6, 2), QTime(1, 0));
    const auto reading = night(later);
    EXPECT_EQ(daysOf(reading.hourly),
              (QSet<QDate>{QDate(2024, 5, 30), QDate(2024, 5, 31), QDate(2024, 6, 1)}));
    EXPECT_TRUE(log.contains("daily 2024-05: ok, 0 requests")) << log.toStdString();
    EXPECT_TRUE(log.contains("daily 2024-06: ok")) << log.toStdString();
    EXPECT_TRUE(log.contains("monthly 2024-04")) << "stored on the 30th: " << log.toStdString();
    EXPECT_TRUE(log.contains("monthly 2024-05: ok")) << log.toStdString();
    EXPECT_TRUE(reading.ok()) << reading.failures.join("; ").toStdString();

    const QString sut = "812D2024_06_02_01_00_sut.txt";
    const auto caughtUp = lines(arcFile(sut));
    vq530read::ReadChoice may;
    may.daily = true;
    may.hourlyDay = may.dailyMonth = may.monthlyMonth = QDate(2024, 5, 1);
    night(later, false, may);
    const auto whole = lines(arcFile(sut)).mid(caughtUp.size());
    ASSERT_FALSE(whole.isEmpty());
    EXPECT_EQ(caughtUp.mid(0, whole.size()), whole) << "May's block first, as a whole read";
}

// A meter whose clock is behind the PC's had not ended the last hour of yesterday when the night
// read it: the next night asks for that day again, and its values are final then.
TEST_P(MissingDays, ADayReadBeforeItEndedByTheMetersClockIsReadAgain) {
    const auto hourlyOf = [](QDate day) {
        vq530read::ReadChoice choice;
        choice.clock = true;
        choice.hourly = true;
        choice.hourlyDay = choice.dailyMonth = choice.monthlyMonth = day;
        return choice;
    };
    night(firstNight, true, hourlyOf(QDate(2024, 5, 16)));
    // The meter's clock at 23:00 of the 17th.
    night(nextNight, true, hourlyOf(QDate(2024, 5, 17)), 2 * 3600);
    const QString lastHour = QStringLiteral("2024-05-17T23:00:00");
    ASSERT_EQ(storedHourFlags(lastHour), "after-meter-clock");

    const QDateTime third(QDate(2024, 5, 19), QTime(1, 0));
    const auto caughtUp = night(third, true, hourlyOf(QDate(2024, 5, 18)));
    EXPECT_EQ(daysOf(caughtUp.hourly), (QSet<QDate>{QDate(2024, 5, 17), QDate(2024, 5, 18)}));
    EXPECT_EQ(caughtUp.requests, 6 + 1 + 2 * 26 * 9) << log.toStdString();
    EXPECT_EQ(storedHourFlags(lastHour), "")
        << "the same figures, read after the hour ended, are final";

    const auto again = night(third, true, hourlyOf(QDate(2024, 5, 18)));
    EXPECT_EQ(again.requests, 6 + 1) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, MissingNight, testing::Values(Engine::Sqlite, Engine::Postgres),
                         engineName);
INSTANTIATE_TEST_SUITE_P(Engines, MissingDays, testing::Values(Engine::Sqlite), engineName);

} // namespace
