#include "flowview/csv_command.h"

#include "flowview/report/csv_export.h"
#include "flowview/report/report_paths.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <cstring>

namespace flowview {

namespace {

const QString csvOption = QStringLiteral("csv");

} // namespace

bool runsWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            return false;
        for (const char* option : {"--csv", "-h", "--help", "--help-all", "-V", "--version"}) {
            const size_t length = std::strlen(option);
            if (std::strncmp(arg, option, length) == 0 && (arg[length] == 0 || arg[length] == '='))
                return true;
        }
    }
    return false;
}

QString viewerDescription() {
    return QStringLiteral(
        "Shows the VQ530-4 report files that flowarc writes (..._par.txt, ..._chas.txt,\n"
        "..._sut.txt, ..._mes.txt; Windows-1251, either decimal separator) as tables and plots,\n"
        "and exports them to CSV. FILE may be a report file or a folder of them.\n"
        "\n"
        "With --csv no window opens and no display is needed. The CSV (UTF-8) has a header row\n"
        "and one row per table row and per integrator block of every report; times are ISO 8601,\n"
        "numbers use a point, NaN is an empty cell, infinities are inf and -inf; G in m3/h,\n"
        "V in m3, B and Tc in hours. Exit status: 0 when every file read cleanly, 1 when some\n"
        "file had problems (its readable blocks are still exported) or the output failed,\n"
        "2 on a usage error.");
}

void addViewerOptions(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        csvOption, QStringLiteral("Write the reports of FILE... to OUT as CSV (- for stdout)."),
        QStringLiteral("OUT")));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Report files or folders to open."),
                                 QStringLiteral("[FILE|FOLDER...]"));
}

QString csvOutput(const QCommandLineParser& parser) {
    return parser.isSet(csvOption) ? parser.value(csvOption) : QString();
}

int exportCsv(const QString& outPath, const QStringList& paths, QTextStream& err) {
    if (paths.isEmpty()) {
        err << "flowview: --csv needs at least one report file or folder\n";
        return 2;
    }
    bool problems = false;
    const auto onMessage = [&](const ParseMessage& message) {
        problems = true;
        err << "flowview: " << message.toString() << '\n';
        err.flush();
    };
    const QStringList files = expandReportPaths(paths, onMessage);

    // A file is written whole or not at all; stdout streams.
    QFile standardOutput;
    QSaveFile saveFile(outPath);
    QIODevice* device = nullptr;
    if (outPath == u"-") {
        if (standardOutput.open(stdout, QIODevice::WriteOnly))
            device = &standardOutput;
    } else if (saveFile.open(QIODevice::WriteOnly)) {
        device = &saveFile;
    }
    if (!device) {
        err << "flowview: cannot write " << outPath << '\n';
        return 1;
    }
    CsvWriter csv(*device);
    csv.writeHeader();
    qint64 blocks = 0;
    for (const QString& file : files)
        parseReportFile(
            file,
            [&](ReportBlock&& block) {
                ++blocks;
                csv.writeBlock(block);
            },
            onMessage);
    bool written = csv.ok();
    if (device == &saveFile)
        written = saveFile.commit() && written;
    if (!written) {
        err << "flowview: cannot write " << outPath << '\n';
        return 1;
    }
    err << "flowview: " << blocks << " report blocks from " << files.size() << " files written to "
        << outPath << '\n';
    return problems ? 1 : 0;
}

} // namespace flowview
