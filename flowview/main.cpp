#include "flowview/csv_command.h"
#include "flowview/report/trace_file.h"
#include "flowview/store/store_csv.h"
#include "flowview/window/report_window.h"
#include "flowview/window/store_window.h"
#include "flowview/window/trace_window.h"
#include "platform/command_line.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

void parseArguments(QCommandLineParser& parser, const QCoreApplication& app) {
    QCoreApplication::setApplicationName(QStringLiteral("flowview"));
    flowview::addViewerOptions(parser);
    flowview::addStoreOptions(parser);
    platform::parseCommandLineOrExit(parser, app, flowview::viewerDescription());
    if (flowview::storeFilterWithoutStore(parser)) {
        QTextStream(stderr) << "flowview: --node, --serial, --from and --to need --store\n";
        std::exit(2);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // The export and the help need no display: the application object is chosen before it
    // exists, as a QApplication would fail without one.
    if (flowview::runsWithoutWindow(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        parseArguments(parser, app);
        QTextStream err(stderr);
        if (flowview::storeRequested(parser))
            return flowview::exportStoreCsv(flowview::csvOutput(parser), parser, err);
        return flowview::exportCsv(flowview::csvOutput(parser), parser.positionalArguments(), err);
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parseArguments(parser, app);
    if (flowview::storeRequested(parser)) {
        flowview::StoreWindow window;
        window.show();
        window.openStore(flowview::storeArgument(parser));
        return QApplication::exec();
    }
    const QStringList paths = parser.positionalArguments();
    // Frame traces alone open as their tables, without the report window.
    if (!paths.isEmpty() && std::all_of(paths.begin(), paths.end(), flowview::isTraceFile)) {
        for (const QString& path : paths) {
            auto* trace = new flowview::TraceWindow;
            trace->setAttribute(Qt::WA_DeleteOnClose);
            trace->openTrace(path);
            trace->show();
        }
        return QApplication::exec();
    }
    flowview::ReportWindow window;
    window.show();
    window.openPaths(paths);
    return QApplication::exec();
}
