// The store's window in the viewer on a fleet's store (store_bench makes one): every node's
// values of a kind over a range of days, as "Все узлы" shows them, timed from the choice to the
// filled table, with the process's peak resident memory after it.
//
//   store_bench --meters 500 --days 31 --sqlite /tmp/fleet.sqlite
//   QT_QPA_PLATFORM=offscreen store_window_bench --store /tmp/fleet.sqlite --kind hour
//       --from 2023-01-31 --to 2023-01-31

#include "flowview/window/store_window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTableWidget>
#include <cstdio>
#include <sys/resource.h>

namespace {

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the store window's table of every node over a range of days."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("store"), QStringLiteral("The store (file or URL)."),
                      QStringLiteral("URL")});
    parser.addOption({QStringLiteral("kind"), QStringLiteral("hour, day, month or day-end."),
                      QStringLiteral("KIND"), QStringLiteral("hour")});
    parser.addOption({QStringLiteral("from"), QStringLiteral("The first day, YYYY-MM-DD."),
                      QStringLiteral("DATE")});
    parser.addOption({QStringLiteral("to"), QStringLiteral("The last day, YYYY-MM-DD."),
                      QStringLiteral("DATE")});
    parser.process(app);
    const QDate from = QDate::fromString(parser.value(QStringLiteral("from")), Qt::ISODate);
    const QDate to = QDate::fromString(parser.value(QStringLiteral("to")), Qt::ISODate);
    if (!parser.isSet(QStringLiteral("store")) || !from.isValid() || !to.isValid()) {
        std::fprintf(stderr, "store_window_bench: --store, --from and --to are needed\n");
        return 2;
    }

    flowview::StoreWindow window;
    QString problem;
    QElapsedTimer timer;
    timer.start();
    if (!window.openStore(parser.value(QStringLiteral("store")), &problem)) {
        std::fprintf(stderr, "store_window_bench: %s\n", qPrintable(problem));
        return 1;
    }
    const double openMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const long openKb = peakResidentKb();
    window.showAllNodes(true);
    timer.restart();
    window.setPeriod(parser.value(QStringLiteral("kind")), from, to);
    const double tableMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const QAbstractItemModel* table = window.valueTable()->model();
    std::printf("store window: opened with %lld meters in %.0f ms (peak RSS %ld KB)\n",
                static_cast<long long>(window.meters().size()), openMs, openKb);
    std::printf("store window: every node's %s values %s to %s: %d rows x %d columns in %.0f ms "
                "(peak RSS %ld KB)\n",
                qPrintable(parser.value(QStringLiteral("kind"))),
                qPrintable(from.toString(Qt::ISODate)), qPrintable(to.toString(Qt::ISODate)),
                table->rowCount(), table->columnCount(), tableMs, peakResidentKb());
    return 0;
}
