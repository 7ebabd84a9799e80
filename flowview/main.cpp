#include "flowview/csv_command.h"
#include "flowview/report/trace_file.h"
#include "flowview/statement/statement_command.h"
#include "flowview/store/store_csv.h"
#include "flowview/window/report_window.h"
#include "flowview/window/store_window.h"
#include "flowview/window/trace_window.h"
#include "platform/command_line.h"
#include "platform/info_options.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A statement run speaks in its own lines only: what Qt Gui says about the platform it was
// given (no runtime folder, no session) is no business of the user's.
void keepSeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        QTextStream(stderr) << message << '\n';
}

void addOptions(QCommandLineParser& parser) {
    flowview::addViewerOptions(parser);
    flowview::addStoreOptions(parser);
    flowview::addStatementOptions(parser);
}

void parseArguments(QCommandLineParser& parser, const QCoreApplication& app) {
    QCoreApplication::setApplicationName(QStringLiteral("flowview"));
    addOptions(parser);
    platform::parseCommandLineOrExit(parser, app, flowview::viewerDescription());
    if (flowview::storeFilterWithoutStore(parser)) {
        QTextStream(stderr) << "flowview: --node, --serial, --from and --to need --store\n";
        std::exit(2);
    }
    if (flowview::csvFormWithoutCsv(parser)) {
        QTextStream(stderr) << "flowview: --csv-ru goes with --csv OUT\n";
        std::exit(2);
    }
    // Without a statement they would be dropped unseen: a window would open, or only the CSV.
    if (flowview::statementOutputWithoutStatement(parser)) {
        QTextStream(stderr) << "flowview: --pdf and --xlsx write a statement; give --statement "
                               "YYYY-MM with them\n";
        std::exit(2);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // The export and the help need no display: the application object is chosen before it
    // exists, as a QApplication would fail without one.
    if (flowview::runsWithoutWindow(argc, argv)) {
        // A statement is drawn with Qt Gui's fonts and painter, which need a platform but no
        // display: without one of the user's choosing, the offscreen one.
        const bool statement = flowview::asksForStatement(argc, argv);
        if (statement && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        std::unique_ptr<QCoreApplication> app;
        if (statement) {
            qInstallMessageHandler(keepSeriousMessages);
            app = std::make_unique<QGuiApplication>(argc, argv);
        } else
            app = std::make_unique<QCoreApplication>(argc, argv);
        QCommandLineParser parser;
        parseArguments(parser, *app);
        QTextStream err(stderr);
        if (flowview::statementRequested(parser))
            return flowview::writeStatement(parser, err);
        if (flowview::storeRequested(parser))
            return flowview::exportStoreCsv(flowview::csvOutput(parser), parser, err);
        return flowview::exportCsv(flowview::csvOutput(parser), parser.positionalArguments(), err,
                                   flowview::csvFormat(parser));
    }
    // A mistyped option is told without a display too: a QApplication would abort first.
    platform::answerHelpOrVersionWithoutDisplay(argc, argv, QStringLiteral("flowview"), addOptions,
                                                flowview::viewerDescription());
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
