/*
 * Recognises from the raw arguments whether a run needs a window, declares the viewer's own
 * options and writes report files or frame traces to one CSV. The first step works on argv alone,
 * before an application object or a parser exists; the other option helpers read the parser once
 * it has parsed. The export sorts its inputs into traces or reports, and both ways take the output
 * through the same steps: accept the path, open it, write, commit. Problems in the input are told
 * on the error stream and change only the exit code, while a refused or failed output ends the
 * run.
 */
#include "flowview/csv_command.h"

#include "flowview/report/csv_export.h"
#include "flowview/report/csv_output.h"
#include "flowview/report/report_file_name.h"
#include "flowview/report/report_paths.h"
#include "flowview/report/trace_file.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <cstring>

namespace flowview {

namespace {

// Without dashes, as the parser wants them; runsWithoutWindow spells the same options with dashes,
// so a renamed option has to change in both places.
const QString csvOption = QStringLiteral("csv");
const QString csvRuOption = QStringLiteral("csv-ru");

// The rows of frame traces as one CSV: written whole or not at all, as the reports' CSV.
int exportTraceCsv(const QString& outPath, const QStringList& paths, QTextStream& err,
                   CsvFormat format) {
    // The path is judged against the inputs before it is opened, so a refused OUT returns 2 with
    // nothing written yet; failures from opening onwards return 1.
    CsvOutput output(outPath, format);
    if (!output.accepted(paths, err))
        return 2;
    if (!output.open(err))
        return 1;
    QIODevice* device = &output.device();
    // Two separate outcomes: `problems` only turns the exit code to 1, while `written` decides
    // whether the output may be committed at all.
    bool problems = false;
    bool written = writeTraceCsvHeader(*device);
    qint64 rowCount = 0;
    for (const QString& path : paths) {
        MessageText problem;
        const QList<TraceRow> rows = readTraceFile(path, &problem);
        if (!problem.english.isEmpty()) {
            problems = true;
            err << "flowview: " << problem.english << '\n';
        }
        // A row with a problem is reported by file and line, yet stays in `rows`: it is counted
        // and exported like the others.
        for (const TraceRow& row : rows)
            if (row.problem != TraceProblem::None) {
                problems = true;
                err << "flowview: " << path << ':' << row.line << ": "
                    << traceProblemText(row.problem) << '\n';
            }
        rowCount += rows.size();
        // After one failed write nothing more is written, but the remaining files are still read,
        // so their problems are told as well.
        written = written && writeTraceCsv(*device, path, rows);
    }
    if (!output.commit(written, err))
        return 1;
    // The summary goes to the error stream, as the CSV itself may be going to stdout.
    err << "flowview: " << rowCount << " trace lines from " << paths.size() << " files written to "
        << outPath << '\n';
    return problems ? 1 : 0;
}

} // namespace

// Scans argv by hand because the choice of application class depends on the answer. --store alone
// does not count, as it opens a window.
bool runsWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // What follows "--" is a file name to the parser, even one spelled "--csv", so the scan
        // stops here.
        if (std::strcmp(arg, "--") == 0)
            return false;
        for (const char* option : {"--csv", "--csv-ru", "--statement", "--pdf", "--xlsx", "-h",
                                   "--help", "--help-all", "-V", "--version"}) {
            const size_t length = std::strlen(option);
            // The character after the match must end the argument or be '=': "--csv=out.csv"
            // matches "--csv", while "--csv-ru" has '-' there and matches only its own entry. The
            // index is within the string, since strncmp has just matched `length` characters.
            if (std::strncmp(arg, option, length) == 0 && (arg[length] == 0 || arg[length] == '='))
                return true;
        }
    }
    return false;
}

// The exit statuses and the trace columns promised here are produced by other code; a change to
// exportCsv's return values has to be repeated in this text.
QString viewerDescription() {
    return QStringLiteral(
        "Shows the VQ530-4 report files that flowarc writes (..._par.txt, ..._chas.txt,\n"
        "..._sut.txt, ..._mes.txt; Windows-1251, either decimal separator) as tables and plots,\n"
        "and exports them to CSV. FILE may be a report file or a folder of them.\n"
        "A frame trace that flowarc or vq530read --trace keeps (JSON lines, told by its\n"
        "content) opens as a table of the exchange with the meter; --csv writes its lines\n"
        "(file,line,time,node,op,request,try,dir,kind,outcome,hex,text,problem).\n"
        "\n"
        "With --csv no window opens and no display is needed. The CSV (UTF-8) has a header row\n"
        "and one row per table row and per integrator block of every report; times are ISO 8601,\n"
        "numbers use a point (with --csv-ru: ';' between fields, a decimal comma and a\n"
        "UTF-8 byte order mark, for a spreadsheet set to Russian) and keep the minus of\n"
        "a -0.00, NaN and the infinities are empty cells, as vq530read writes them; G in\n"
        "m3/h, V in m3, B and Tc in hours. OUT is only ever a regular file: a report file, a file\n"
        "being read, a folder, a device, a FIFO or a socket is refused. FIFOs, devices and\n"
        "files over 256 MiB among the reports are not read.\n"
        "Exit status: 0 when every file read cleanly, 1 when some file had problems (its\n"
        "readable blocks are still exported) or could not be read, or the output failed, 2 on\n"
        "a usage error or a refused OUT.\n"
        "\n"
        "With --store URL (a postgresql:// URL or the path of an SQLite file) the readings\n"
        "store is shown instead; with --csv it is exported: the columns of its readings view,\n"
        "a value the meter did not answer as an empty cell with answered false, optionally\n"
        "only --node N or --serial S and the periods starting --from DATE --to DATE\n"
        "(YYYY-MM-DD, both days included). An SQLite file that is not there is not created.\n"
        "\n"
        "With --statement MONTH (YYYY-MM) and --store, the monthly statement of every node, or\n"
        "of the nodes named by --node (repeatable), is written as a PDF (--pdf FILE) and/or an\n"
        "XLSX workbook (--xlsx FILE), without a window or a display; without --store, of every\n"
        "meter of the report files or folders FILE (no nodes there; of the values the meter\n"
        "did not answer only the counters' fill is told),\n"
        "from its monthly and its hourly or daily reports. Per node and channel the\n"
        "volume integrators at the start and the end of the reporting period, their\n"
        "difference, the month's volume (marked where the two disagree beyond rounding), the\n"
        "operating hours and the hours with and without mains power; values the meter did not\n"
        "answer, the store does not hold or read before their period ended, hours above\n"
        "the period's, or an integrator that went back (reset or wrapped) are named. A\n"
        "meter's records stay together under the node it was last called as. Exit status:\n"
        "0 when the statement was written, 1 otherwise (one line on stderr).");
}

void addViewerOptions(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        csvOption, QStringLiteral("Write the reports of FILE... to OUT as CSV (- for stdout)."),
        QStringLiteral("OUT")));
    parser.addOption(QCommandLineOption(
        csvRuOption,
        QStringLiteral("With --csv: write the CSV for a spreadsheet set to Russian: ';' between "
                       "fields, a decimal comma and a UTF-8 byte order mark.")));
    // This only feeds the help text; the parser does not insist on a file, so exportCsv checks for
    // an empty list itself.
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Report files or folders to open."),
                                 QStringLiteral("[FILE|FOLDER...]"));
}

// A null string stands for an option that was not given; when --csv is repeated, the last value
// counts.
QString csvOutput(const QCommandLineParser& parser) {
    return parser.isSet(csvOption) ? parser.value(csvOption) : QString();
}

CsvFormat csvFormat(const QCommandLineParser& parser) {
    return parser.isSet(csvRuOption) ? CsvFormat::RussianSpreadsheet : CsvFormat::Plain;
}

bool csvFormWithoutCsv(const QCommandLineParser& parser) {
    return parser.isSet(csvRuOption) && !parser.isSet(csvOption);
}

int exportCsv(const QString& outPath, const QStringList& paths, QTextStream& err,
              CsvFormat format) {
    if (paths.isEmpty()) {
        err << "flowview: --csv needs at least one report file or folder\n";
        return 2;
    }
    // Frame traces go to a CSV of their own columns; they cannot share one with reports.
    const auto isTrace = [](const QString& path) {
        // The name is tested first: a file with a report suffix counts as a report and its content
        // is not examined here.
        return !hasReportSuffix(QFileInfo(path).fileName()) && isTraceFile(path);
    };
    const auto traces = std::count_if(paths.begin(), paths.end(), isTrace);
    // The list is known not to be empty here; otherwise 0 == 0 would send an empty run down the
    // trace path. With two traces among three paths, neither this nor a report export runs, and
    // the result is 2.
    if (traces == paths.size())
        return exportTraceCsv(outPath, paths, err, format);
    if (traces > 0) {
        err << "flowview: frame traces and report files cannot go into one CSV\n";
        return 2;
    }
    bool problems = false;
    // Shared by the folder expansion and the parsing, so a message from either makes the final
    // exit code 1 without stopping the export.
    const auto onMessage = [&](const ParseMessage& message) {
        problems = true;
        err << "flowview: " << message.toString() << '\n';
        err.flush();
    };
    // Folders are expanded before the output is checked, so that OUT is also compared with the
    // files found inside them.
    const QStringList files = expandReportPaths(paths, onMessage);

    CsvOutput output(outPath, format);
    // The hint is for a call such as "--csv a_chas.txt b_chas.txt", where the parser takes the
    // first report as OUT.
    if (!output.accepted(files, err, " (--csv takes the output file first)"))
        return 2;
    if (!output.open(err))
        return 1;
    CsvWriter csv(output.device());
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
    // A failed export leaves the file that was there as it was.
    if (!output.commit(csv.ok(), err))
        return 1;
    err << "flowview: " << blocks << " report blocks from " << files.size() << " files written to "
        << outPath << '\n';
    return problems ? 1 : 0;
}

} // namespace flowview
