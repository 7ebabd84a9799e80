// The viewer's store window under Qt's offscreen platform: a store written through the
// store's writer lists its meters with their last read, the chosen meter fills the table, and
// a value the meter did not answer is marked, never shown as a number.
#include "common/qt_app.h"
#include "flowview/window/report_window.h"
#include "flowview/window/store_window.h"
#include "store/readings_store.h"
#include "store/store_records.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using records::Quantity;
using records::RecordKind;
using records::ValueRecord;

using store_records::at;
using store_records::meterRead;
using store_records::value;

// A cell of the window's table as the view shows it.
struct Cell {
    QString shown;
    QString tip;
    QColor colour; // invalid: the view's own background
    const QString& text() const { return shown; }
    const QString& toolTip() const { return tip; }
    const QColor& background() const { return colour; }
};

// The window's table through its model, as the view reads it.
struct Table {
    const QAbstractItemModel& model;
    int rowCount() const { return model.rowCount(); }
    int columnCount() const { return model.columnCount(); }
    std::optional<Cell> item(int row, int column) const {
        const QModelIndex index = model.index(row, column);
        if (!index.isValid())
            return std::nullopt;
        const QVariant background = model.data(index, Qt::BackgroundRole);
        return Cell{model.data(index, Qt::DisplayRole).toString(),
                    model.data(index, Qt::ToolTipRole).toString(),
                    background.isValid() ? background.value<QColor>() : QColor()};
    }
    QString header(int column) const { return model.headerData(column, Qt::Horizontal).toString(); }
    QString rowLabel(int row) const { return model.headerData(row, Qt::Vertical).toString(); }
};

Table tableOf(const flowview::StoreWindow& window) {
    return Table{*window.valueTable()->model()};
}

class StoreWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("readings.sqlite");
        QString error;
        const auto location = store::parseStoreLocation(path_, &error);
        ASSERT_TRUE(location) << error.toStdString();
        auto db = store::ReadingsStore::open(*location, &error);
        ASSERT_TRUE(db) << error.toStdString();

        QList<ValueRecord> values;
        for (int hour = 0; hour < 24; ++hour)
            for (int channel = 1; channel <= 2; ++channel)
                values << value(RecordKind::Hour, at(17, hour), channel, Quantity::FlowRate,
                                hour + channel / 10.0, !(hour == 6 && channel == 1));
        store::MeterRead node = meterRead(12345, at(18, 3, 15), values);
        node.values << value(RecordKind::Day, at(17), 1, Quantity::Volume, 250.5);

        store::MeterRead line;
        line.program = QStringLiteral("flowarc");
        line.started = at(18, 4, 30);
        line.serial = 777;
        line.values << value(RecordKind::Hour, at(17, 5), 1, Quantity::FlowRate, 3);
        for (const store::MeterRead& read : {node, line}) {
            const store::WriteOutcome outcome = db->write(read);
            ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        }
    }

    // One more read of node 3 "Котельная" (meter 12345) into the store, with the meter's clock
    // when one is given.
    void writeBoilerRead(const QDateTime& started, const QList<ValueRecord>& values,
                         const std::optional<QDateTime>& meterClock = std::nullopt) {
        QString error;
        auto db = store::ReadingsStore::open(*store::parseStoreLocation(path_, nullptr), &error);
        ASSERT_TRUE(db) << error.toStdString();
        store::MeterRead read = meterRead(12345, started, values);
        if (meterClock)
            read.clock = records::ClockRecord{started, *meterClock, true};
        ASSERT_TRUE(db->write(read).ok);
    }

    // The row of the list that shows that serial; -1 when none does.
    static int rowOf(const flowview::StoreWindow& window, const QString& serial) {
        for (int row = 0; row < window.meterList()->topLevelItemCount(); ++row)
            if (window.meterList()->topLevelItem(row)->text(1) == serial)
                return row;
        return -1;
    }

    static int columnOf(const Table& table, const QString& title) {
        for (int column = 0; column < table.columnCount(); ++column)
            if (table.header(column) == title)
                return column;
        return -1;
    }

    static int rowOf(const Table& table, const QString& period) {
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.rowLabel(row) == period)
                return row;
        return -1;
    }

    QTemporaryDir dir_;
    QString path_;
};

TEST_F(StoreWindowTest, ListsBothMetersAndMarksTheUnansweredHour) {
    flowview::StoreWindow window;
    window.show();
    QString problem;
    ASSERT_TRUE(window.openStore(path_, &problem)) << problem.toStdString();

    QTreeWidget* list = window.meterList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const int node = rowOf(window, "12345");
    const int line = rowOf(window, "777");
    ASSERT_GE(node, 0);
    ASSERT_GE(line, 0);
    EXPECT_EQ(list->topLevelItem(node)->text(0), "Котельная");
    EXPECT_EQ(list->topLevelItem(node)->text(2), "2024-05-18 03:15:00");
    EXPECT_EQ(list->topLevelItem(node)->text(3), "1");
    EXPECT_EQ(list->topLevelItem(line)->text(0), "прямая линия");
    EXPECT_EQ(list->topLevelItem(line)->text(2), "2024-05-18 04:30:00");
    EXPECT_EQ(list->topLevelItem(line)->text(3), "0");

    // The node's night: its hours on the day before the read, channel by channel.
    window.chooseMeter(node);
    const Table table = tableOf(window);
    ASSERT_EQ(table.rowCount(), 24);
    const int g1 = columnOf(table, "G1, m3/h");
    const int g2 = columnOf(table, "G2, m3/h");
    ASSERT_GE(g1, 0);
    ASSERT_GE(g2, 0);
    EXPECT_EQ(table.columnCount(), 2);
    const int six = rowOf(table, "2024-05-17 06:00:00");
    const int five = rowOf(table, "2024-05-17 05:00:00");
    ASSERT_GE(six, 0);
    ASSERT_GE(five, 0);

    const std::optional<Cell> silent = table.item(six, g1);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->toolTip(), "нет ответа прибора");
    EXPECT_EQ(silent->text(), "—"); // the fill of the reply (6.1) is never shown
    EXPECT_NE(silent->background(), table.item(five, g1)->background());
    EXPECT_EQ(table.item(six, g2)->text(), "6.2");
    EXPECT_TRUE(table.item(six, g2)->toolTip().isEmpty());
    EXPECT_EQ(table.item(five, g1)->text(), "5.1");

    // Another kind and days: every day of the month is a row, those the store holds nothing
    // for are marked as such.
    window.setPeriod("day", QDate(2024, 5, 1), QDate(2024, 5, 31));
    ASSERT_EQ(table.rowCount(), 31);
    ASSERT_EQ(table.columnCount(), 1);
    EXPECT_EQ(table.header(0), "V1, m3");
    const int seventeenth = rowOf(table, "2024-05-17 00:00:00");
    ASSERT_GT(seventeenth, 0);
    EXPECT_EQ(table.item(seventeenth, 0)->text(), "250.5");
    EXPECT_EQ(table.item(seventeenth - 1, 0)->toolTip(), "нет данных в хранилище");
    EXPECT_TRUE(table.item(seventeenth - 1, 0)->text().isEmpty());

    // The other meter: one answered hour of its night, the other 23 missing.
    window.chooseMeter(line);
    window.setPeriod("hour", QDate(2024, 5, 17), QDate(2024, 5, 17));
    ASSERT_EQ(table.rowCount(), 24);
    ASSERT_EQ(table.columnCount(), 1);
    int missing = 0;
    for (int row = 0; row < table.rowCount(); ++row)
        missing += table.item(row, 0)->toolTip() == "нет данных в хранилище";
    EXPECT_EQ(missing, 23);
    const int lineFive = rowOf(table, "2024-05-17 05:00:00");
    ASSERT_GE(lineFive, 0);
    EXPECT_EQ(table.item(lineFive, 0)->text(), "3");
}

// A node whose calls never reached its meter, or whose meter answered none of its values,
// has no meter to be listed with; it is listed after the meters, marked, with its last call.
TEST_F(StoreWindowTest, ANodeWhoseMeterNeverGaveAValueIsListedMarked) {
    {
        QString error;
        auto db = store::ReadingsStore::open(*store::parseStoreLocation(path_, nullptr), &error);
        ASSERT_TRUE(db) << error.toStdString();
        for (const QDateTime& started : {at(17, 3, 20), at(18, 3, 20)}) {
            store::MeterRead failed = meterRead(0, started, {});
            failed.node = 4;
            failed.nodeName = QStringLiteral("Насосная");
            failed.nodePhone = QStringLiteral("ATD+79000000004");
            failed.serial.reset();
            failed.failures << QStringLiteral("the meter did not answer the connection start");
            ASSERT_TRUE(db->write(failed).ok);
        }
        // A meter found, its one value unanswered.
        store::MeterRead mute =
            meterRead(555, at(18, 3, 40),
                      {value(RecordKind::Hour, at(17, 0), 1, Quantity::FlowRate, 0, false)});
        mute.node = 5;
        mute.nodeName = QStringLiteral("Водозабор");
        mute.nodePhone = QStringLiteral("ATD+79000000005");
        ASSERT_TRUE(db->write(mute).ok);
    }
    flowview::StoreWindow window;
    QString problem;
    ASSERT_TRUE(window.openStore(path_, &problem)) << problem.toStdString();

    QTreeWidget* list = window.meterList();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    QStringList nodes;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        nodes << list->topLevelItem(row)->text(0);
    EXPECT_EQ(nodes[2], "Водозабор");
    EXPECT_EQ(nodes[3], "Насосная");
    const QTreeWidgetItem* pump = list->topLevelItem(3);
    EXPECT_TRUE(pump->text(1).isEmpty());
    EXPECT_EQ(pump->text(2), "—");
    EXPECT_EQ(pump->toolTip(0), "ни один вызов узла не дал значений прибора; последний вызов: "
                                "2024-05-18 03:20:00");
    EXPECT_NE(pump->background(0), list->topLevelItem(0)->background(0));
    EXPECT_EQ(list->topLevelItem(2)->toolTip(0),
              "ни один вызов узла не дал значений прибора; последний вызов: 2024-05-18 03:40:00");

    // Chosen, the mute meter's node shows its unanswered hour, the other node nothing.
    window.chooseMeter(2);
    window.setPeriod("hour", QDate(2024, 5, 17), QDate(2024, 5, 17));
    const Table table = tableOf(window);
    ASSERT_EQ(table.rowCount(), 24);
    ASSERT_EQ(table.columnCount(), 1);
    EXPECT_EQ(table.item(0, 0)->toolTip(), "нет ответа прибора");
    window.chooseMeter(3);
    EXPECT_EQ(table.columnCount(), 0);
}

TEST_F(StoreWindowTest, AllNodesShowsEveryMeterOfTheNight) {
    flowview::StoreWindow window;
    ASSERT_TRUE(window.openStore(path_));
    window.showAllNodes(true);
    window.setPeriod("hour", QDate(2024, 5, 17), QDate(2024, 5, 17));
    const Table table = tableOf(window);
    ASSERT_EQ(table.rowCount(), 48); // two meters, 24 hours each
    const int lineFive = rowOf(table, "прямая линия · 777 · 2024-05-17 05:00:00");
    const int nodeSix = rowOf(table, "Котельная · 12345 · 2024-05-17 06:00:00");
    ASSERT_GE(lineFive, 0);
    ASSERT_GE(nodeSix, 0);
    const int g1 = columnOf(table, "G1, m3/h");
    const int g2 = columnOf(table, "G2, m3/h");
    ASSERT_GE(g1, 0);
    ASSERT_GE(g2, 0);
    EXPECT_EQ(table.item(lineFive, g1)->text(), "3");
    EXPECT_EQ(table.item(nodeSix, g1)->toolTip(), "нет ответа прибора");
    EXPECT_EQ(table.item(lineFive, g2)->toolTip(), "нет данных в хранилище");
    // Rows by node (the direct line first), meter and period, and columns by channel, in
    // whatever order the store gives the values.
    QStringList expected;
    for (const QString& meter :
         {QStringLiteral("прямая линия · 777"), QStringLiteral("Котельная · 12345")})
        for (int hour = 0; hour < 24; ++hour)
            expected << QStringLiteral("%1 · 2024-05-17 %2:00:00")
                            .arg(meter)
                            .arg(hour, 2, 10, QLatin1Char('0'));
    QStringList labels;
    for (int row = 0; row < table.rowCount(); ++row)
        labels << table.rowLabel(row);
    EXPECT_EQ(labels, expected);
    EXPECT_LT(g1, g2);
}

// A period the days chosen do not expect (an hour the meter's clock began off the hour) takes
// its place among the others, as do the columns of a channel met later.
TEST_F(StoreWindowTest, AnUnexpectedPeriodTakesItsPlaceInOrder) {
    writeBoilerRead(at(18, 5),
                    {value(RecordKind::Hour, at(17, 5, 30), 1, Quantity::FlowRate, 7.5),
                     value(RecordKind::Hour, at(17, 5, 30), 0, Quantity::FlowRate, 1.5)});
    flowview::StoreWindow window;
    ASSERT_TRUE(window.openStore(path_));
    window.chooseMeter(rowOf(window, "12345"));
    window.setPeriod("hour", QDate(2024, 5, 17), QDate(2024, 5, 17));
    const Table table = tableOf(window);
    ASSERT_EQ(table.rowCount(), 25);
    EXPECT_EQ(table.rowLabel(5), "2024-05-17 05:00:00");
    EXPECT_EQ(table.rowLabel(6), "2024-05-17 05:30:00");
    EXPECT_EQ(table.rowLabel(7), "2024-05-17 06:00:00");
    EXPECT_EQ(table.item(6, columnOf(table, "G1, m3/h"))->text(), "7.5");
    QStringList headers;
    for (int column = 0; column < table.columnCount(); ++column)
        headers << table.header(column);
    EXPECT_EQ(headers, QStringList({"G, m3/h", "G1, m3/h", "G2, m3/h"}));
}

TEST_F(StoreWindowTest, AStoreThatDoesNotOpenLeavesTheShownOneAndIsNotCreated) {
    flowview::StoreWindow window;
    ASSERT_TRUE(window.openStore(path_));
    const QString missing = dir_.filePath("none.sqlite");
    QString problem;
    EXPECT_FALSE(window.openStore(missing, &problem));
    EXPECT_TRUE(problem.contains(missing)) << problem.toStdString();
    EXPECT_EQ(window.statusBar()->currentMessage(), problem);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(window.meterList()->topLevelItemCount(), 2);
    EXPECT_FALSE(window.openStore("postgresql://user:secret@host/db", &problem));
    EXPECT_FALSE(problem.contains("secret")) << problem.toStdString();
}

// The viewer only reads: a file that is no store of these programs, an empty one, one of an
// older or a newer schema is refused with a message naming why, and keeps every byte.
TEST_F(StoreWindowTest, AStoreItCannotReadAsItIsIsRefusedAndKeptByteForByte) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* message;
        // A store in SQLite's WAL mode, as the writer leaves it: SQLite gives every reader of
        // one the shared-memory file and an empty log beside it; nothing is written into them.
        bool wal;
    };
    const auto sql = [](const QString& file, const QStringList& statements) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            for (const QString& statement : statements) {
                QSqlQuery query(db);
                ASSERT_TRUE(query.exec(statement))
                    << statement.toStdString() << query.lastError().text().toStdString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("maker");
    };
    const auto copyStore = [this](const QString& file) {
        ASSERT_TRUE(QFile::copy(path_, file));
    };
    const QString version = QString::number(store::schemaVersion);
    const Case cases[] = {
        {"empty.sqlite",
         [](const QString& file) {
             QFile empty(file);
             ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
         },
         "holds no readings", false},
        {"other.sqlite",
         [&](const QString& file) { sql(file, {"CREATE TABLE notes (text TEXT)"}); },
         "holds no readings", false},
        // Not SQLite at all: the engine's own word for it, not an unknown error.
        {"text.sqlite",
         [](const QString& file) {
             QFile text(file);
             ASSERT_TRUE(text.open(QIODevice::WriteOnly));
             text.write("serial,node,kind\n12345,Котельная,hour\n");
         },
         "file is not a database", false},
        {"older.sqlite",
         [&](const QString& file) {
             copyStore(file);
             sql(file, {"DELETE FROM schema_version WHERE version = " + version});
         },
         "older version", true},
        {"newer.sqlite",
         [&](const QString& file) {
             copyStore(file);
             sql(file, {"INSERT INTO schema_version VALUES (" + version + " + 1, 'x')"});
         },
         "newer version", true},
    };
    flowview::StoreWindow window;
    ASSERT_TRUE(window.openStore(path_));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir_.filePath(c.name);
        c.make(file);
        if (HasFatalFailure())
            return;
        QFile before(file);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        QStringList beside = QDir(dir_.path()).entryList(QDir::Files);
        if (c.wal) {
            beside << QString(c.name) + "-shm" << QString(c.name) + "-wal";
            beside.sort();
        }

        QString problem;
        EXPECT_FALSE(window.openStore(file, &problem));
        EXPECT_TRUE(problem.contains(c.message)) << problem.toStdString();
        EXPECT_TRUE(problem.contains(file)) << problem.toStdString();
        EXPECT_EQ(window.meterList()->topLevelItemCount(), 2);

        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), bytes);
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), beside);
        if (c.wal) {
            EXPECT_EQ(QFileInfo(file + "-wal").size(), 0);
        }
    }
}

TEST_F(StoreWindowTest, BothWindowsOfferToOpenAStore) {
    flowview::ReportWindow reports;
    flowview::StoreWindow stores;
    for (QMainWindow* window :
         {static_cast<QMainWindow*>(&reports), static_cast<QMainWindow*>(&stores)}) {
        QMenu* file = window->menuBar()->actions().first()->menu();
        ASSERT_TRUE(file);
        EXPECT_EQ(window->menuBar()->actions().first()->text(), "Файл");
        QStringList texts;
        for (QAction* action : file->actions())
            texts << action->text();
        EXPECT_TRUE(texts.contains("Открыть хранилище…")) << texts.join('|').toStdString();
    }
}

// A value the meter answered but that cannot be right is shown with the reason why.
TEST_F(StoreWindowTest, AFlaggedValueIsMarkedWithItsReasons) {
    writeBoilerRead(at(20, 1),
                    {value(RecordKind::Day, at(18), 0, Quantity::MainsHours, 30), // > 24 h
                     value(RecordKind::Day, at(18), 1, Quantity::OperatingHours, 20),
                     value(RecordKind::Day, at(19), 1, Quantity::OperatingHours, 20)}, // not over
                    at(19, 12));
    flowview::StoreWindow window;
    window.show();
    QString problem;
    ASSERT_TRUE(window.openStore(path_, &problem)) << problem.toStdString();
    window.chooseMeter(rowOf(window, "12345"));
    window.setPeriod("day", QDate(2024, 5, 18), QDate(2024, 5, 19));
    const Table table = tableOf(window);
    const int tc = columnOf(table, "Tc, h");
    const int b1 = columnOf(table, "B1, h");
    const int day18 = rowOf(table, "2024-05-18 00:00:00");
    const int day19 = rowOf(table, "2024-05-19 00:00:00");
    ASSERT_GE(tc, 0);
    ASSERT_GE(b1, 0);
    ASSERT_GE(day18, 0);
    ASSERT_GE(day19, 0);
    EXPECT_EQ(table.item(day18, tc)->text(), "30"); // shown as read, and marked
    EXPECT_EQ(table.item(day18, tc)->toolTip(), "часов больше, чем в периоде");
    EXPECT_EQ(table.item(day19, b1)->toolTip(), "период не закончился по часам счётчика");
    EXPECT_TRUE(table.item(day18, b1)->toolTip().isEmpty());
    EXPECT_EQ(table.item(day18, tc)->background(), table.item(day19, b1)->background());
    EXPECT_NE(table.item(day18, tc)->background(), table.item(day18, b1)->background());
    EXPECT_TRUE(window.statusBar()->currentMessage().contains("сомнительных 2"))
        << window.statusBar()->currentMessage().toStdString();
}

// Months over days that begin inside a month: each month touched is a row, and the store's
// record of the first one shows, as does the month before when the range starts on its last
// day; the store's record of a month the range leaves out is not a row.
TEST_F(StoreWindowTest, MonthsOfDaysBeginningInsideAMonthShowTheirRecords) {
    writeBoilerRead(at(21, 2), {value(RecordKind::Month, at(1), 1, Quantity::Volume, 7400.5),
                                value(RecordKind::Month, QDateTime(QDate(2024, 4, 1), QTime()), 1,
                                      Quantity::Volume, 7100.25)});
    flowview::StoreWindow window;
    ASSERT_TRUE(window.openStore(path_));
    window.chooseMeter(rowOf(window, "12345"));
    const Table table = tableOf(window);
    struct Case {
        QDate from, to;
        QStringList rows, shown;
    };
    const Case cases[] = {
        {QDate(2024, 5, 17), QDate(2024, 5, 17), {"2024-05-01 00:00:00"}, {"7400.5"}},
        {QDate(2024, 4, 30),
         QDate(2024, 5, 2),
         {"2024-04-01 00:00:00", "2024-05-01 00:00:00"},
         {"7100.25", "7400.5"}},
        {QDate(2024, 5, 2),
         QDate(2024, 6, 3),
         {"2024-05-01 00:00:00", "2024-06-01 00:00:00"},
         {"7400.5", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString());
        window.setPeriod("month", c.from, c.to);
        QStringList rows, shown;
        for (int row = 0; row < table.rowCount(); ++row) {
            rows << table.rowLabel(row);
            shown << table.item(row, 0)->text();
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(shown, c.shown);
    }
}

// "Ведомость за месяц…" asks for the month and shows the statement in a print preview.
TEST_F(StoreWindowTest, TheStatementOpensInAPrintPreviewWithItsPages) {
    // May's monthly record of channel 1, read in June.
    writeBoilerRead(QDateTime(QDate(2024, 6, 2), QTime(1, 0)),
                    {value(RecordKind::Month, QDateTime(QDate(2024, 5, 1), QTime(0, 0)), 1,
                           Quantity::Volume, 1234.5)});
    flowview::StoreWindow window;
    window.show();
    QString problem;
    ASSERT_TRUE(window.openStore(path_, &problem)) << problem.toStdString();
    window.chooseMeter(rowOf(window, "12345"));
    int pages = -1;
    QString title;
    // The month dialog, then the preview, each answered once it is up.
    std::function<void()> answer = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* month = qobject_cast<QInputDialog*>(modal)) {
            month->setTextValue(QStringLiteral("2024-05"));
            month->accept();
        } else if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
            if (auto* widget = preview->findChild<QPrintPreviewWidget*>()) {
                widget->updatePreview();
                pages = widget->pageCount();
            }
            title = preview->windowTitle();
            preview->reject();
            return;
        }
        QTimer::singleShot(50, answer);
    };
    QTimer::singleShot(50, answer);
    EXPECT_TRUE(window.statementDialog()) << window.statusBar()->currentMessage().toStdString();
    EXPECT_EQ(title, "Ведомость за месяц");
    EXPECT_GE(pages, 1);
}

} // namespace
