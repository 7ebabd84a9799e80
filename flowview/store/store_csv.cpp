/*
 * Exports readings from a readings store as CSV for the command line, and defines the options that
 * pick the store and narrow the export. exportStoreCsv settles the usage first, then the store's
 * location and the output path, then opens the store and last the output. Rows pass from
 * readReadings through storeCsvRow to the output one at a time, so no list of them is built here.
 * Usage errors and a refused output end with 2, later failures of store or output with 1.
 */
#include "flowview/store/store_csv.h"

#include "flowview/csv_command.h"
#include "flowview/report/csv_export.h"
#include "flowview/report/csv_output.h"
#include "flowview/report/local_file.h"
#include "store/readings_store.h"

#include <QCommandLineParser>
#include <QDate>
#include <QLocale>
#include <QTextStream>
#include <cmath>

namespace flowview {

namespace {

// The names are shared by addStoreOptions and the code that queries the parser, so an option
// cannot be defined under one name and looked up under another.
const QString storeOption = QStringLiteral("store");
const QString nodeOption = QStringLiteral("node");
const QString serialOption = QStringLiteral("serial");
const QString fromOption = QStringLiteral("from");
const QString toOption = QStringLiteral("to");

// Tells three cases apart: nullopt is a malformed date whose message is already in err, a null
// QDate is an option not given, and a valid QDate is the parsed date. Callers must test the
// optional first and isValid() after it.
std::optional<QDate> dateArgument(const QCommandLineParser& parser, const QString& option,
                                  QTextStream& err) {
    if (!parser.isSet(option))
        return QDate();
    const QDate date = QDate::fromString(parser.value(option), u"yyyy-MM-dd");
    // A date that fits the pattern but not the calendar, such as 2023-02-30, fails here too.
    if (!date.isValid()) {
        err << "flowview: --" << option << " takes a date as YYYY-MM-DD\n";
        return std::nullopt;
    }
    return date;
}

} // namespace

void addStoreOptions(QCommandLineParser& parser) {
    parser.addOption(QCommandLineOption(
        storeOption,
        QStringLiteral("Open the readings store at URL: a postgresql:// URL or an SQLite file."),
        QStringLiteral("URL")));
    parser.addOption(QCommandLineOption(
        nodeOption,
        QStringLiteral("With --store: only the node named N (repeatable for --statement)."),
        QStringLiteral("N")));
    parser.addOption(QCommandLineOption(
        serialOption, QStringLiteral("With --csv and --store: only the meter with serial S."),
        QStringLiteral("S")));
    parser.addOption(QCommandLineOption(
        fromOption,
        QStringLiteral("With --csv and --store: periods starting on DATE (YYYY-MM-DD) or later."),
        QStringLiteral("DATE")));
    parser.addOption(QCommandLineOption(
        toOption,
        QStringLiteral("With --csv and --store: periods starting on DATE (YYYY-MM-DD) or before."),
        QStringLiteral("DATE")));
}

bool storeRequested(const QCommandLineParser& parser) {
    return parser.isSet(storeOption);
}

QString storeArgument(const QCommandLineParser& parser) {
    return parser.value(storeOption);
}

bool storeFilterWithoutStore(const QCommandLineParser& parser) {
    if (parser.isSet(storeOption))
        return false;
    for (const QString& option : {nodeOption, serialOption, fromOption, toOption})
        if (parser.isSet(option))
            return true;
    return false;
}

bool csvFilterGiven(const QCommandLineParser& parser) {
    return parser.isSet(serialOption) || parser.isSet(fromOption) || parser.isSet(toOption);
}

std::unique_ptr<store::ReadingsStore> openStoreForReading(const store::StoreLocation& location,
                                                          QString* error) {
    if (location.engine == store::StoreLocation::Engine::Sqlite) {
        // An SQLite path is checked before the open, so that a missing file or a directory is
        // named as such in the message. Another engine has no file to look at and goes straight to
        // open.
        const LocalFile file = statFile(location.sqlitePath);
        if (file.type != LocalFile::Type::Regular) {
            *error = QStringLiteral("readings store %1: %2")
                         .arg(location.display(), file.type == LocalFile::Type::Missing
                                                      ? QStringLiteral("no such file")
                                                      : typeText(file.type));
            return nullptr;
        }
    }
    return store::ReadingsStore::open(location, error, store::OpenMode::ReadOnly);
}

QString storeCsvHeader() {
    return QStringLiteral("serial,node,kind,period_start,period_end,channel,quantity,unit,value,"
                          "answered,read_at,flags");
}

// NaN becomes empty text. The 'f' format with the shortest precision writes 0.1 as "0.1" and 1e21
// as a 1 followed by 21 zeros.
QString storeCsvNumber(double value) {
    if (std::isnan(value))
        return {};
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString storeCsvRow(const store::ReadingRow& row) {
    // The cell is empty in three cases: the row is unanswered, it has no value, or its value is
    // NaN.
    const QString value = row.answered && row.value ? storeCsvNumber(*row.value) : QString();
    // The order must match storeCsvHeader. Text goes through csvField; the channel, value and
    // answered cells are plain numbers or fixed words without a comma.
    return QStringList{csvField(row.serial),
                       csvField(row.node),
                       csvField(row.kind),
                       csvField(row.periodStart),
                       csvField(row.periodEnd),
                       QString::number(row.channel),
                       csvField(row.quantity),
                       csvField(row.unit),
                       value,
                       row.answered ? QStringLiteral("true") : QStringLiteral("false"),
                       csvField(row.readAt),
                       csvField(row.flags)}
        .join(u',');
}

int exportStoreCsv(const QString& outPath, const QCommandLineParser& parser, QTextStream& err) {
    if (!parser.positionalArguments().isEmpty()) {
        err << "flowview: --store exports from the store only; give no report files with it\n";
        return 2;
    }
    if (parser.isSet(nodeOption) && parser.isSet(serialOption)) {
        err << "flowview: give --node or --serial, not both\n";
        return 2;
    }
    // The export takes one of each; a second would otherwise replace the first unseen.
    for (const QString& option : {nodeOption, serialOption}) {
        if (parser.values(option).size() > 1) {
            err << "flowview: --" << option << " is given once for --csv (several only for "
                << "--statement)\n";
            return 2;
        }
    }
    // Both dates are parsed before either is tested, so two malformed dates are reported in one
    // run.
    const auto from = dateArgument(parser, fromOption, err);
    const auto to = dateArgument(parser, toOption, err);
    if (!from || !to)
        return 2;
    // Equal dates pass and select that one day.
    if (from->isValid() && to->isValid() && *from > *to) {
        err << "flowview: --from is after --to\n";
        return 2;
    }
    QString error;
    const auto location = store::parseStoreLocation(storeArgument(parser), &error);
    if (!location) {
        err << "flowview: " << error << '\n';
        return 2;
    }

    // The files the export reads, for the check of the output path. SQLite keeps its write-ahead
    // log and shared-memory index beside the database under these suffixes, so they belong to the
    // store as well.
    QStringList inputs;
    if (location->engine == store::StoreLocation::Engine::Sqlite)
        inputs << location->sqlitePath << location->sqlitePath + QStringLiteral("-wal")
               << location->sqlitePath + QStringLiteral("-shm");
    CsvOutput output(outPath, csvFormat(parser));
    if (!output.accepted(inputs, err))
        return 2;

    // The usage is settled by now, so failures return 1. The store is opened before the output, so
    // a store that fails to open leaves the output unopened.
    const auto opened = openStoreForReading(*location, &error);
    if (!opened) {
        err << "flowview: " << error << '\n';
        return 1;
    }

    store::ReadingFilter filter;
    // The node is assigned only when asked for; the serial is assigned in either case and is empty
    // when not given.
    if (parser.isSet(nodeOption))
        filter.node = parser.value(nodeOption);
    filter.serial = parser.value(serialOption);
    filter.from = store::dayStart(*from);
    // --to includes its own day: 2024-03-31 becomes an upper bound at the start of 2024-04-01.
    // Without --to the filter keeps its default bound.
    if (to->isValid())
        filter.until = store::dayStart(to->addDays(1));

    // A file is written whole or not at all; stdout streams.
    if (!output.open(err))
        return 1;
    QTextStream out(&output.device());
    out.setEncoding(QStringConverter::Utf8);
    out << storeCsvHeader() << '\n';
    qint64 rows = 0;
    const bool read = store::readReadings(
        opened->database(), filter,
        [&](const store::ReadingRow& row) {
            out << storeCsvRow(row) << '\n';
            ++rows;
            // Hands the state of the output back to the reader: false once a write has failed.
            return out.status() == QTextStream::Ok;
        },
        &error);
    // QTextStream buffers, so a failed write of the last rows shows in status() only after the
    // flush. The status is taken between the flush and the commit for that reason.
    out.flush();
    const bool written = out.status() == QTextStream::Ok;
    // A failed read is handled before the commit, so that a partial set of rows is discarded.
    if (!read) {
        output.discard();
        err << "flowview: cannot read the readings store " << location->display() << ": " << error
            << output.nothingWritten() << '\n';
        return 1;
    }
    if (!output.commit(written, err))
        return 1;
    err << "flowview: " << rows << " readings from " << location->display() << " written to "
        << outPath << '\n';
    return 0;
}

} // namespace flowview
