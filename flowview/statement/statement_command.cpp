/*
 * Turns a --statement command line into written files. The raw arguments can be scanned before any
 * parser exists; later the options are registered, and writeStatement checks the parsed ones,
 * builds one MonthStatement either from report files or from the readings store, and passes it to
 * writeFiles for the PDF and the workbook. The argument and output path checks come before a
 * source is read, so a refused command line has written nothing. Errors and the closing summary
 * alike go to the err stream, and the return values serve as exit codes.
 */
#include "flowview/statement/statement_command.h"

#include "flowview/csv_command.h"
#include "flowview/report/csv_output.h"
#include "flowview/statement/month_statement.h"
#include "flowview/statement/report_statement.h"
#include "flowview/statement/statement_pdf.h"
#include "flowview/statement/statement_xlsx.h"
#include "flowview/store/store_csv.h"
#include "store/readings_store.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>
#include <cstring>

namespace flowview {

namespace {

// These names are used both to register the options and to look them up. asksForStatement spells
// --statement out on its own, so a rename has to be made there too.
const QString statementOption = QStringLiteral("statement");
const QString pdfOption = QStringLiteral("pdf");
const QString xlsxOption = QStringLiteral("xlsx");

int fail(QTextStream& err, const QString& message) {
    err << "flowview: " << message << '\n';
    return 1;
}

// Writes the PDF first and stops at the first failure, so a workbook that fails leaves the
// finished PDF in place while the exit code is 1. An empty path means that format was not asked
// for.
int writeFiles(const statement::MonthStatement& built, const QString& pdf, const QString& xlsx,
               QTextStream& err) {
    QString error;
    if (!pdf.isEmpty() && !statement::writePdf(built, pdf, &error))
        return fail(err, error);
    if (!xlsx.isEmpty() && !statement::writeXlsx(built, xlsx, &error))
        return fail(err, error);
    qsizetype flags = 0;
    for (const auto& node : built.nodes)
        flags += node.flags.size();
    QStringList written;
    for (const QString& out : {pdf, xlsx})
        if (!out.isEmpty())
            written << out;
    // For example: "flowview: statement of 2024-05 for 2 nodes (3 values flagged) written to
    // may.pdf and may.xlsx". The flags are summed over the nodes; with one output there is no
    // "and".
    err << "flowview: statement of " << built.month.toString(u"yyyy-MM") << " for "
        << built.nodes.size() << " nodes (" << flags << " values flagged) written to "
        << written.join(QStringLiteral(" and ")) << '\n';
    return 0;
}

} // namespace

void addStatementOptions(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        statementOption,
        QStringLiteral("Write the monthly statement of MONTH (YYYY-MM) from --store (every node, "
                       "or the nodes named by --node, repeatable) or from report files."),
        QStringLiteral("MONTH")));
    parser.addOption(QCommandLineOption(
        pdfOption, QStringLiteral("With --statement: write it as a PDF to FILE."),
        QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(
        xlsxOption, QStringLiteral("With --statement: write it as an XLSX workbook to FILE."),
        QStringLiteral("FILE")));
}

bool statementRequested(const QCommandLineParser& parser) {
    return parser.isSet(statementOption);
}

bool statementOutputWithoutStatement(const QCommandLineParser& parser) {
    return !statementRequested(parser) && (parser.isSet(pdfOption) || parser.isSet(xlsxOption));
}

bool asksForStatement(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // After "--" the arguments are file names, even one that reads "--statement".
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        // Both spellings count: "--statement 2024-05" as two arguments and "--statement=2024-05"
        // as one. The 12 is the length of "--statement=" with its equals sign, so a longer option
        // such as "--statements" does not match.
        if (std::strcmp(argv[i], "--statement") == 0 ||
            std::strncmp(argv[i], "--statement=", 12) == 0)
            return true;
    }
    return false;
}

int writeStatement(const QCommandLineParser& parser, QTextStream& err) {
    const QStringList files = parser.positionalArguments();
    if (!storeRequested(parser) && files.isEmpty())
        return fail(err, QStringLiteral("--statement needs --store URL or report files"));
    if (storeRequested(parser) && !files.isEmpty())
        return fail(err, QStringLiteral("--statement takes --store or report files, not both"));
    if (!csvOutput(parser).isEmpty())
        return fail(err, QStringLiteral("give --statement or --csv, not both"));
    // Dropped, they would give the statement of every node instead of the meter asked for.
    if (csvFilterGiven(parser))
        return fail(err, QStringLiteral("--serial, --from and --to are for --csv; --statement "
                                        "takes the month and the nodes by --node"));
    const auto month = statement::parseMonth(parser.value(statementOption));
    if (!month)
        return fail(err, QStringLiteral("--statement takes a month as YYYY-MM"));
    const QString pdf = parser.value(pdfOption);
    const QString xlsx = parser.value(xlsxOption);
    if (pdf.isEmpty() && xlsx.isEmpty())
        return fail(err, QStringLiteral("--statement needs --pdf FILE or --xlsx FILE"));

    // Absolute paths are compared, so in /data the names out.pdf and /data/out.pdf count as one
    // file. Without this the second writer would replace what the first had just written.
    if (!pdf.isEmpty() && QFileInfo(pdf).absoluteFilePath() == QFileInfo(xlsx).absoluteFilePath())
        return fail(err, QStringLiteral("--pdf and --xlsx name the same file"));

    for (const QString& file : files)
        for (const QString& out : {pdf, xlsx})
            if (!out.isEmpty() &&
                QFileInfo(out).absoluteFilePath() == QFileInfo(file).absoluteFilePath())
                return fail(err, QStringLiteral("%1 is one of the report files read").arg(out));

    // As the CSV: a report file (by its name or what it holds), a folder, a device, a FIFO or a
    // socket is never written over.
    for (const QString& out : {pdf, xlsx}) {
        if (out.isEmpty())
            continue;
        const OutputRefusal refusal = checkCsvOutput(out, files);
        if (refusal != OutputRefusal::None)
            return fail(err, QStringLiteral("not writing the statement to %1: %2; nothing written")
                                 .arg(out, refusalText(refusal)));
    }

    QString error;
    if (!storeRequested(parser)) {
        QStringList problems;
        const auto built = statement::statementOfReports(*month, files, &problems, &error);
        // The files' problems are named, as the CSV export names them; what read is used.
        for (const QString& problem : problems)
            err << "flowview: " << problem << '\n';
        // Problems alone do not fail the run: they are printed whether or not a statement came
        // out, and only its absence gives exit code 1.
        if (!built)
            return fail(err, error);
        return writeFiles(*built, pdf, xlsx, err);
    }
    const auto location = store::parseStoreLocation(storeArgument(parser), &error);
    if (!location)
        return fail(err, error);
    // The store is never overwritten by a statement.
    if (location->engine == store::StoreLocation::Engine::Sqlite) {
        // Only an SQLite store is compared, as its location carries a file path that an output
        // could name.
        const QString storePath = QFileInfo(location->sqlitePath).absoluteFilePath();
        for (const QString& out : {pdf, xlsx})
            if (!out.isEmpty() && QFileInfo(out).absoluteFilePath() == storePath)
                return fail(err, QStringLiteral("%1 is the readings store itself").arg(out));
    }
    // The opened store has to stay in scope until buildStatement returns, because the statement is
    // read through its database.
    const auto opened = openStoreForReading(*location, &error);
    if (!opened)
        return fail(err, error);
    // No --node leaves the list empty, which asks for every node. Repeats are dropped with the
    // first occurrence kept, so "A, B, A" becomes "A, B" and a node is asked for once.
    QStringList nodes = parser.values(QStringLiteral("node"));
    nodes.removeDuplicates();
    const auto built = statement::buildStatement(opened->database(), *month, nodes, &error);
    if (!built)
        return fail(err, QStringLiteral("readings store %1: %2").arg(location->display(), error));
    return writeFiles(*built, pdf, xlsx, err);
}

} // namespace flowview
