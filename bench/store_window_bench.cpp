// The store's window in the viewer on a fleet's store: every node's values of a kind over a
// range of days, as "Все узлы" shows them, timed from the choice to the filled table, with the
// process's peak resident memory after it. Without --store it writes a fleet of its own first
// (--meters, --days) and shows its last night and then all its days.
//
//   store_window_bench --meters 500 --days 3
//   store_bench --meters 500 --days 31 --sqlite /tmp/fleet.sqlite
//   store_window_bench --store /tmp/fleet.sqlite --kind hour --from 2023-01-01 --to 2023-01-31

#include "bench/synthetic_year.h"
#include "flowview/window/store_window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A synthetic fleet's nights written through the store's writer, a night in one transaction.
bool writeFleet(const QString& path, int meters, int days) {
    QString error;
    const auto location = store::parseStoreLocation(path, &error);
    auto db = location ? store::ReadingsStore::open(*location, &error) : nullptr;
    for (int d = 0; db && d < days; ++d) {
        QList<store::MeterRead> night;
        for (int meter = 1; meter <= meters; ++meter)
            night << synthetic_year::night(meter, QDate(synthetic_year::year, 1, 1).addDays(d));
        const store::WriteOutcome outcome = db->write(night);
        if (!outcome.ok) {
            error = outcome.error;
            db.reset();
        }
    }
    if (!db)
        std::fprintf(stderr, "store_window_bench: %s\n", qPrintable(error));
    return db != nullptr;
}

bool showEveryNode(flowview::StoreWindow& window, const QString& kind, QDate from, QDate to) {
    QElapsedTimer timer;
    timer.start();
    window.setPeriod(kind, from, to);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const QAbstractItemModel* table = window.valueTable()->model();
    std::printf("store window: every node's %s values %s to %s: %d rows x %d columns in %.0f ms "
                "(peak RSS %ld KB)\n",
                qPrintable(kind), qPrintable(from.toString(Qt::ISODate)),
                qPrintable(to.toString(Qt::ISODate)), table->rowCount(), table->columnCount(), ms,
                peakResidentKb());
    return table->rowCount() > 0;
}

} // namespace

int main(int argc, char** argv) {
    // The table is filled and timed alike on or off a desktop.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the store window's table of every node over a range of days."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("store"),
                      QStringLiteral("A store (file or URL) to show; by default one written "
                                     "first."),
                      QStringLiteral("URL")});
    parser.addOption({QStringLiteral("meters"),
                      QStringLiteral("Meters of the store written first (default 500)."),
                      QStringLiteral("N"), QStringLiteral("500")});
    parser.addOption({QStringLiteral("days"),
                      QStringLiteral("Nights of the store written first (default 3)."),
                      QStringLiteral("N"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("kind"), QStringLiteral("hour, day, month or day-end."),
                      QStringLiteral("KIND"), QStringLiteral("hour")});
    parser.addOption({QStringLiteral("from"), QStringLiteral("The first day, YYYY-MM-DD."),
                      QStringLiteral("DATE")});
    parser.addOption({QStringLiteral("to"), QStringLiteral("The last day, YYYY-MM-DD."),
                      QStringLiteral("DATE")});
    parser.process(app);
    const QString kind = parser.value(QStringLiteral("kind"));
    QDate from = QDate::fromString(parser.value(QStringLiteral("from")), Qt::ISODate);
    QDate to = QDate::fromString(parser.value(QStringLiteral("to")), Qt::ISODate);

    QTemporaryDir folder;
    QString url = parser.value(QStringLiteral("store"));
    if (url.isEmpty()) {
        const int meters = std::max(1, parser.value(QStringLiteral("meters")).toInt());
        const int days = std::clamp(parser.value(QStringLiteral("days")).toInt(), 1, 365);
        url = folder.filePath(QStringLiteral("fleet.sqlite"));
        if (!writeFleet(url, meters, days))
            return 1;
        from = QDate(synthetic_year::year, 1, 1);
        to = from.addDays(days - 1);
    } else if (!from.isValid() || !to.isValid()) {
        std::fprintf(stderr, "store_window_bench: --from and --to are needed with --store\n");
        return 2;
    }

    flowview::StoreWindow window;
    QString problem;
    QElapsedTimer timer;
    timer.start();
    if (!window.openStore(url, &problem)) {
        std::fprintf(stderr, "store_window_bench: %s\n", qPrintable(problem));
        return 1;
    }
    std::printf("store window: opened with %lld meters in %.0f ms (peak RSS %ld KB)\n",
                static_cast<long long>(window.meters().size()),
                static_cast<double>(timer.nsecsElapsed()) / 1e6, peakResidentKb());
    window.showAllNodes(true);
    const bool shown = (from == to || showEveryNode(window, kind, to, to)) &&
                       showEveryNode(window, kind, from, to);
    return shown ? 0 : 1;
}
