// The node names beside the serials in the list of report blocks: taken from the default
// readings store when there is one, read only, and the serial alone otherwise.
#include "common/qt_app.h"
#include "flowview/window/node_names.h"
#include "flowview/window/report_window.h"
#include "flowview_fixture.h"
#include "store/readings_store.h"
#include "store/store_records.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

namespace {

using records::Quantity;
using records::RecordKind;
using store_records::at;
using store_records::value;

// A read of meter `serial` through node `node` (a direct line when empty), begun at `started`.
store::MeterRead readOf(double serial, const QString& node, const QDateTime& started) {
    store::MeterRead read;
    read.program = QStringLiteral("vq530read");
    read.call = !node.isEmpty();
    read.node = node.isEmpty() ? 0 : 3;
    read.nodeName = node;
    read.nodePhone = node.isEmpty() ? QString() : QStringLiteral("ATD+79000000003");
    read.started = started;
    read.serial = serial;
    read.values << value(RecordKind::Hour, at(started.date().day() - 1, 5), 1, Quantity::FlowRate,
                         3.5);
    return read;
}

void writeStore(const QString& path, const QList<store::MeterRead>& reads) {
    QString error;
    const auto location = store::parseStoreLocation(path, &error);
    ASSERT_TRUE(location) << error.toStdString();
    auto db = store::ReadingsStore::open(*location, &error);
    ASSERT_TRUE(db) << error.toStdString();
    for (const store::MeterRead& read : reads) {
        const store::WriteOutcome outcome = db->write(read);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    }
}

store::StoreLocation sqliteAt(const QString& path) {
    store::StoreLocation location;
    location.sqlitePath = path;
    return location;
}

TEST(NodeNames, EachSerialGetsTheNodeOfItsLatestRead) {
    ensureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("readings.sqlite");
    // 812 was moved from one node to another; 777 is read on a direct line only; 4321 was
    // read on a direct line after its last call, which keeps the node's name.
    writeStore(path,
               {readOf(812, QStringLiteral("Котельная"), at(10, 3)),
                readOf(812, QStringLiteral("Насосная №2"), at(17, 3)),
                readOf(777, QString(), at(17, 4)), readOf(4321, QStringLiteral("Школа"), at(12, 3)),
                readOf(4321, QString(), at(18, 4))});
    const QHash<QString, QString> names = flowview::storedNodeNames(sqliteAt(path));
    EXPECT_EQ(names, (QHash<QString, QString>{{"812", "Насосная №2"}, {"4321", "Школа"}}));
    EXPECT_EQ(flowview::meterWithNode("812", names), "812 — Насосная №2");
    EXPECT_EQ(flowview::meterWithNode("777", names), "777");

    // No store, a folder or a file that is no store: no names, and nothing created.
    QFile junk(dir.filePath("junk.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no database at all");
    junk.close();
    QDir(dir.path()).mkdir("folder.sqlite");
    for (const char* name : {"missing/readings.sqlite", "folder.sqlite", "junk.sqlite"}) {
        EXPECT_TRUE(flowview::storedNodeNames(sqliteAt(dir.filePath(name))).isEmpty()) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
    EXPECT_EQ(QFileInfo(junk.fileName()).size(), 18);
}

TEST(NodeNames, TheListShowsTheNodeBesideTheSerialWhenTheDefaultStoreKnowsIt) {
    ensureQtApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"812D2024_05_05_10_00_chas.txt", "813D2024_05_05_10_00_chas.txt"})
        ASSERT_TRUE(QFile::copy(archiveGolden("hourly_2024_05_05.txt"), dir.filePath(name)));
    {
        QFile other(dir.filePath("813D2024_05_05_10_00_chas.txt"));
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        QByteArray bytes = other.readAll();
        bytes.replace(": 812", ": 813");
        ASSERT_TRUE(other.resize(0));
        other.write(bytes);
    }
    const auto meterTexts = [&] {
        flowview::ReportWindow window;
        window.show();
        window.openPaths({dir.path()});
        QStringList texts;
        for (int i = 0; i < window.reportList()->topLevelItemCount(); ++i)
            texts.append(window.reportList()->topLevelItem(i)->text(0));
        texts.sort();
        return texts;
    };
    // The test program's own data folder: no store there yet.
    const QString defaultStore = store::defaultSqlitePath();
    ASSERT_FALSE(QFileInfo::exists(defaultStore)) << defaultStore.toStdString();
    EXPECT_EQ(meterTexts(), QStringList({"812", "813"}));

    // The other tests of the program see no store, whatever happens here.
    const std::unique_ptr<const QString, void (*)(const QString*)> removed(
        &defaultStore, [](const QString* path) { QFile::remove(*path); });
    writeStore(defaultStore, {readOf(812, QStringLiteral("Котельная"), at(17, 3))});
    EXPECT_EQ(meterTexts(), QStringList({"812 — Котельная", "813"}));
}

} // namespace
