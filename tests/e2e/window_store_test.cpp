// What the window reads also lands in the readings store (the default SQLite file unless the
#include "flowarc/window_settings.h"
// settings say otherwise), without a change to its report files; a store it cannot use costs
// only a status text.
#include "window_fixture.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

namespace {

class WindowStoreE2E : public WindowFixture {
protected:
    void SetUp() override {
        // The data folder is the test program's; an earlier test may have made the store.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(storeFile() + suffix);
        WindowFixture::SetUp();
    }
    void startConnection() {
        c().Button13->click();
        ASSERT_EQ(window->state.reports.ReportFilesOpen, 1);
    }
    static QString storeFile() {
        return qEnvironmentVariable("XDG_DATA_HOME") + "/vq530/readings.sqlite";
    }
    static void setStoreSetting(const QString& key, const QVariant& value) {
        QSettings settings = flowarc::windowSettings();
        settings.setValue(key, value);
        settings.sync();
    }
    // (rows, answered rows, value of V1) of the month records in the store `file`.
    static std::tuple<int, int, double> monthRows(const QString& file = storeFile()) {
        std::tuple<int, int, double> result{-1, -1, 0};
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "window-store-check");
            db.setDatabaseName(file);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec("select count(*), sum(answered), sum(case when channel = 1 and "
                           "quantity = 'V' then value end) from readings where serial = '812' "
                           "and kind = 'month' and period_start = '2024-05-01T00:00:00'") &&
                    q.next())
                    result = {q.value(0).toInt(), q.value(1).toInt(), q.value(2).toDouble()};
            }
        }
        QSqlDatabase::removeDatabase("window-store-check");
        return result;
    }
    // The first column of every row `sql` gives from the default store, between commas.
    static std::string column(const QString& sql) {
        QStringList values;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "window-store-column");
            db.setDatabaseName(storeFile());
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(sql))
                    while (q.next())
                        values << q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase("window-store-column");
        return values.join(u',').toStdString();
    }
};

TEST_F(WindowStoreE2E, AReportsValuesLandInTheDefaultStore) {
    startConnection();
    c().Button12->click();
    ASSERT_EQ(reportLines("_mes.txt").size(), 9);
    const auto [rows, answered, v1] = monthRows();
    EXPECT_EQ(rows, 9);
    EXPECT_EQ(answered, 9);
    EXPECT_DOUBLE_EQ(v1, 48123.0 * 31 / 100); // the model's May at 3 decimals of channel 1
    // The same report again leaves one row per value.
    c().Button12->click();
    EXPECT_EQ(std::get<0>(monthRows()), 9);
}

// A parameter report that the meter leaves without its serial number rewrites that parameter in
// the window; the readings of the connection still belong to the meter that opened its files.
TEST_F(WindowStoreE2E, ReadingsKeepTheSerialOfTheConnectionStart) {
    startConnection();
    line.unanswered = [](const std::vector<std::uint8_t>& request) {
        return request.size() == 11 && request[2] == 5 && request[3] == 0;
    };
    c().Button15->click(); // stops at its first request, the serial number
    line.unanswered = nullptr;
    ASSERT_EQ(reportLines("_par.txt").size(), 33);
    c().DateTimePicker1->setDate(QDate(2024, 5, 16));
    c().Button9->click();
    ASSERT_EQ(reportLines("_chas.txt").size(), 46);
    EXPECT_EQ(column("select serial from meters"), "812");
    EXPECT_EQ(column("select count(*) from readings where serial = '812' and kind = 'hour' and "
                     "answered"),
              "216");
    // Each read names the files its report went to.
    EXPECT_EQ(column("select distinct report_stamp from reads"), "812D2024_05_17_12_30");
}

// A report cut short keeps the records it read whole, and its read says why it is not complete.
TEST_F(WindowStoreE2E, AReportCutShortIsAFailedRead) {
    const struct {
        const char* how;
        std::function<void(TForm1&)> cut;
        const char* failure;
    } cuts[] = {{"Stop", [](TForm1& w) { w.c.Button14->click(); }, "stopped by the user"},
                {"closed window", [](TForm1& w) { w.close(); }, "the window was closed"}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.how);
        if (!window)
            window = std::make_unique<TForm1>(&line, [] { return fixedClock(); });
        startConnection();
        simulator->clearLog();
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (simulator->requestCount() >= 50) {
                probe.stop();
                cut.cut(*window);
            }
        });
        probe.start(0);
        c().DateTimePicker1->setDate(QDate(2024, 5, 16));
        c().Button9->click();
        EXPECT_LT(simulator->requestCount(), 234);
        EXPECT_EQ(column("select outcome || ': ' || failures from reads order by id desc limit 1"),
                  std::string("failed: ") + cut.failure);
        // Every value the meter answered before the cut, each under its hour; the try that
        // the cut met is not taken.
        const int answered = std::stoi(column(
            "select count(*) from readings where serial = '812' and kind = 'hour' and answered"));
        EXPECT_GE(answered, 45);
        EXPECT_GE(answered, simulator->requestCount() - 1);
        EXPECT_LE(answered, simulator->requestCount());
        window.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(storeFile() + suffix);
    }
}

TEST_F(WindowStoreE2E, AStoreTurnedOffIsNeverMade) {
    setStoreSetting("store/enabled", false);
    startConnection();
    c().Button12->click();
    EXPECT_EQ(reportLines("_mes.txt").size(), 9);
    EXPECT_FALSE(QFile::exists(storeFile()));
}

TEST_F(WindowStoreE2E, AStoreThatCannotBeOpenedLeavesTheReportAndSaysSo) {
    // Under a report file, where no folder can be made.
    setStoreSetting("store/location", arcFolder() + "/812D2024_05_17_12_30_mes.txt/x.sqlite");
    startConnection();
    // Start's own reads made no values; the first report is the first to need the store.
    c().Button12->click();
    EXPECT_EQ(reportLines("_mes.txt").size(), 9);
    EXPECT_TRUE(c().Label52->text().startsWith("Хранилище показаний не записано: "))
        << c().Label52->text().toStdString();
    EXPECT_FALSE(QFile::exists(storeFile()));
}

// A store that could not be opened is tried again by every reading: each one it misses says
// so, as the first did, and once the store can be opened the next reading lands in it.
TEST_F(WindowStoreE2E, AStoreThatCouldNotBeOpenedIsTriedAgainByEveryReading) {
    // A disk not mounted yet: a plain file where the store's folder should be.
    const QString mount = prefix.path() + "/mnt";
    QFile blocker(mount);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString file = mount + "/readings.sqlite";
    setStoreSetting("store/location", file);
    startConnection();
    const QString notStored = QStringLiteral("Хранилище показаний не записано: ");
    for (const char* reading : {"first", "second"}) {
        SCOPED_TRACE(reading);
        c().Label52->clear();
        c().Button12->click();
        EXPECT_TRUE(c().Label52->text().startsWith(notStored)) << c().Label52->text().toStdString();
        EXPECT_FALSE(QFile::exists(file));
    }
    ASSERT_TRUE(QFile::remove(mount));
    c().Label52->clear();
    c().Button12->click();
    EXPECT_FALSE(c().Label52->text().startsWith(notStored)) << c().Label52->text().toStdString();
    const auto [rows, answered, v1] = monthRows(file);
    EXPECT_EQ(rows, 9);
    EXPECT_EQ(answered, 9);
    EXPECT_DOUBLE_EQ(v1, 48123.0 * 31 / 100);
    EXPECT_FALSE(QFile::exists(storeFile()));
}

} // namespace
