/*
 * Turns one node's reading into JSON and CSV and appends such text to files that several processes
 * may share. nodeJson builds a single object per node, while csvTables spreads the same reading
 * over six tables, and both take their value texts, units and flags from the records helpers, so
 * the two forms agree. appendCsv formats each table that has rows and hands it to appendWhole,
 * which does the locking, the header check and the rollback. appendWhole also works alone, with an
 * empty header, for files that have no header line.
 */
#include "vq530read/exports.h"

#include "meter/records/value_decoding.h"
#include "meter/records/value_flags.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>

namespace vq530read {
namespace {

// Shared by the current, hourly, daily and monthly tables; valueRows fills its cells in this
// order, and nothing checks that the two match. The header is also compared byte for byte with the
// start of an existing file, so renaming, moving or adding a column makes appendWhole refuse files
// written before the change.
const QStringList valueHeader = {
    QStringLiteral("node"),     QStringLiteral("name"), QStringLiteral("serial"),
    QStringLiteral("record"),   QStringLiteral("time"), QStringLiteral("channel"),
    QStringLiteral("quantity"), QStringLiteral("unit"), QStringLiteral("value"),
    QStringLiteral("complete"), QStringLiteral("flags")};

QString flagCell(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

QJsonValue jsonNumber(double value, bool answered = true) {
    if (!answered || !std::isfinite(value))
        return QJsonValue(QJsonValue::Null);
    return value;
}

// An empty text becomes null, so a consumer tests for one kind of absence and never meets "".
QJsonValue jsonText(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Flag names arrive joined by semicolons: "a;b" becomes ["a","b"]. Skipping empty parts makes a
// value without flags give [] where a plain split would give [""]. The channel is written as it
// is, 0 included, while the CSV leaves that cell empty.
QJsonObject valueJson(const records::ValueRecord& value, bool complete,
                      const std::optional<QDateTime>& meterClock) {
    const QString flags = records::flagNames(records::valueFlags(value, meterClock));
    return {{QStringLiteral("record"), records::kindName(value.kind)},
            {QStringLiteral("time"), jsonText(value.periodText())},
            {QStringLiteral("channel"), value.channel},
            {QStringLiteral("quantity"), records::quantityName(value.quantity)},
            {QStringLiteral("unit"), records::unitName(value.quantity)},
            {QStringLiteral("value"), jsonNumber(value.value, value.answered)},
            {QStringLiteral("complete"), complete},
            {QStringLiteral("flags"),
             QJsonArray::fromStringList(flags.split(u';', Qt::SkipEmptyParts))}};
}

// A parameter has no period, and so only the one flag: that the meter did not answer it, which
// its empty value alone would not tell from an answer that is no number.
QString parameterFlags(const records::ParameterRecord& parameter) {
    return records::flagNames(parameter.answered ? 0U : unsigned{records::NotAnswered});
}

QString clockText(const NodeReading& reading) {
    return reading.meterClock ? records::wallTimeText(*reading.meterClock) : QString();
}

// Node 0 stands for a target without a number: an empty cell here, a null in nodeJson.
QString nodeCell(const NodeReading& reading) {
    return reading.target.node == 0 ? QString() : QString::number(reading.target.node);
}

QString serialCell(const NodeReading& reading) {
    return reading.serial ? exportNumber(*reading.serial) : QString();
}

QList<QStringList> valueRows(const NodeReading& reading, const QList<records::ValueRecord>& values,
                             bool complete) {
    QList<QStringList> rows;
    for (const records::ValueRecord& value : values)
        rows << QStringList{nodeCell(reading),
                            reading.target.name,
                            serialCell(reading),
                            records::kindName(value.kind),
                            value.periodText(),
                            value.channel == 0 ? QString() : QString::number(value.channel),
                            records::quantityName(value.quantity),
                            records::unitName(value.quantity),
                            exportNumber(value.value, value.answered),
                            flagCell(complete),
                            records::flagNames(records::valueFlags(value, reading.meterClock))};
    return rows;
}

// Each field is quoted before the join, so a comma inside a name cannot shift the columns after
// it. Rows and header both pass through here, which is what lets appendWhole compare a header with
// the bytes on disk.
QByteArray csvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << csvField(field);
    return quoted.join(u',').toUtf8() + "\r\n";
}

} // namespace

QString exportNumber(double value, bool answered) {
    if (!answered || !std::isfinite(value))
        return {};
    // QString::number ignores the PC's locale, so the decimal sign stays a point even where the
    // system writes a comma; a comma would force quotes around the cell.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too: Pump "A", north becomes "Pump ""A"", north".
    QString doubled = text;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QJsonObject nodeJson(const NodeReading& reading) {
    QJsonArray parameters;
    for (const records::ParameterRecord& parameter : reading.parameters)
        parameters.append(QJsonObject{
            {QStringLiteral("index"), parameter.index},
            {QStringLiteral("name"), parameter.name.trimmed()},
            {QStringLiteral("channel"), parameter.channel},
            {QStringLiteral("value"), jsonNumber(parameter.value, parameter.answered)},
            {QStringLiteral("complete"), reading.parametersComplete},
            {QStringLiteral("flags"), QJsonArray::fromStringList(parameterFlags(parameter).split(
                                          u';', Qt::SkipEmptyParts))}});
    QJsonArray current;
    for (const records::ValueRecord& value : reading.current)
        current.append(valueJson(value, reading.currentComplete, reading.meterClock));
    QJsonArray archive;
    // The three archive reports share one array, so each value carries the name of its report;
    // without it, a reader of the array could not tell which report the complete mark belongs to.
    const auto addReport = [&archive, &reading](const QString& report,
                                                const QList<records::ValueRecord>& values,
                                                bool complete) {
        for (const records::ValueRecord& value : values) {
            QJsonObject object = valueJson(value, complete, reading.meterClock);
            object.insert(QStringLiteral("report"), report);
            archive.append(object);
        }
    };
    addReport(QStringLiteral("hourly"), reading.hourly, reading.hourlyComplete);
    addReport(QStringLiteral("daily"), reading.daily, reading.dailyComplete);
    addReport(QStringLiteral("monthly"), reading.monthly, reading.monthlyComplete);

    QJsonObject object{
        {QStringLiteral("node"),
         reading.target.node == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(reading.target.node)},
        {QStringLiteral("name"), reading.target.name},
        {QStringLiteral("phone"),
         reading.dialled.isEmpty() ? reading.target.phone : reading.dialled},
        {QStringLiteral("ok"), reading.ok()},
        {QStringLiteral("failures"), QJsonArray::fromStringList(reading.failures)},
        {QStringLiteral("pcTime"), reading.pcTime},
        {QStringLiteral("serial"),
         reading.serial ? jsonNumber(*reading.serial) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reportStamp"), jsonText(reading.reportStamp)},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("current"), current},
        {QStringLiteral("archives"), archive},
    };
    // The clock keys appear only when the clock was read. A missing key therefore means it was not
    // read, and a null clock means that the read gave no time to show.
    if (reading.clockRead) {
        object.insert(QStringLiteral("clock"), jsonText(clockText(reading)));
        object.insert(QStringLiteral("clockDrift"), reading.clockDrift
                                                        ? QJsonValue(*reading.clockDrift)
                                                        : QJsonValue(QJsonValue::Null));
    }
    // The entry as the node file holds it, where the dial field cut it.
    if (!reading.dialled.isEmpty() && reading.dialled != reading.target.phone)
        object.insert(QStringLiteral("phoneEntry"), reading.target.phone);
    return object;
}

// Compact JSON escapes line breaks inside strings, so the final line feed is the only one and a
// file of these lines can be split at line feeds.
QByteArray nodeJsonLine(const NodeReading& reading) {
    return QJsonDocument(nodeJson(reading)).toJson(QJsonDocument::Compact) + '\n';
}

// All six tables are returned even when some have no rows; appendCsv skips the empty ones, so a
// report that was not read creates no file.
QList<CsvTable> csvTables(const NodeReading& reading) {
    QList<CsvTable> tables;
    CsvTable parameters{QStringLiteral("parameters.csv"),
                        {QStringLiteral("node"), QStringLiteral("name"), QStringLiteral("serial"),
                         QStringLiteral("index"), QStringLiteral("parameter"),
                         QStringLiteral("channel"), QStringLiteral("value"),
                         QStringLiteral("complete"), QStringLiteral("flags")},
                        {}};
    for (const records::ParameterRecord& p : reading.parameters)
        parameters.rows << QStringList{nodeCell(reading),
                                       reading.target.name,
                                       serialCell(reading),
                                       QString::number(p.index),
                                       p.name.trimmed(),
                                       p.channel == 0 ? QString() : QString::number(p.channel),
                                       exportNumber(p.value, p.answered),
                                       flagCell(reading.parametersComplete),
                                       parameterFlags(p)};
    CsvTable clock{QStringLiteral("clock.csv"),
                   {QStringLiteral("node"), QStringLiteral("name"), QStringLiteral("serial"),
                    QStringLiteral("pc_time"), QStringLiteral("meter_time"),
                    QStringLiteral("drift_s")},
                   {}};
    // At most one row per reading. The PC time noted with the clock goes in when it is valid,
    // otherwise the reading's general pcTime.
    if (reading.clockRead)
        clock.rows << QStringList{
            nodeCell(reading),
            reading.target.name,
            serialCell(reading),
            reading.clockPcTime.isValid() ? reading.clockPcTime.toString(Qt::ISODate)
                                          : reading.pcTime,
            clockText(reading),
            reading.clockDrift ? QString::number(*reading.clockDrift) : QString()};
    tables << parameters << clock
           << CsvTable{QStringLiteral("current.csv"), valueHeader,
                       valueRows(reading, reading.current, reading.currentComplete)}
           << CsvTable{QStringLiteral("hourly.csv"), valueHeader,
                       valueRows(reading, reading.hourly, reading.hourlyComplete)}
           << CsvTable{QStringLiteral("daily.csv"), valueHeader,
                       valueRows(reading, reading.daily, reading.dailyComplete)}
           << CsvTable{QStringLiteral("monthly.csv"), valueHeader,
                       valueRows(reading, reading.monthly, reading.monthlyComplete)};
    return tables;
}

QString appendWhole(QFile& file, const QByteArray& header, const QByteArray& rows) {
    const auto problem = [&file](int error) {
        return QStringLiteral("cannot write %1: %2")
            .arg(file.fileName(), QString::fromLocal8Bit(std::strerror(error)));
    };
    // Another reader may append to the same file at once (another modem's process, or a night
    // run by hand beside the timer's): the lock keeps its rows, and its header, from ours.
    const int handle = file.handle();
    int locked = 0;
    // flock waits for the other writer to finish; a signal can break that wait with EINTR, which
    // is no failure, so the wait starts again.
    while ((locked = ::flock(handle, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0)
        return problem(errno);
    // Taken only once the lock is held. Read earlier, two writers could both see 0 and both write
    // a header, and a rollback to an outdated size would cut off rows another process had just
    // added.
    const qint64 before = file.size();
    // Rows under another version's header would sit in the wrong columns, or in one that has
    // no name, for whatever reads the file after.
    if (before > 0 && !header.isEmpty()) {
        // pread takes its bytes from offset 0 without moving the file position. A file shorter
        // than the header gives a short count and is refused as well. The check needs a readable
        // handle, so a caller that opens its file for writing only must pass an empty header.
        QByteArray first(header.size(), '\0');
        const ssize_t got =
            ::pread(handle, first.data(), static_cast<std::size_t>(first.size()), 0);
        if (got != first.size() || first != header) {
            ::flock(handle, LOCK_UN);
            return QStringLiteral("cannot write %1: its first line names other columns than "
                                  "this version writes; move it away, and the next run starts "
                                  "it anew")
                .arg(file.fileName());
        }
    }
    // The header goes out in the same buffer as the first rows, so a failed first write takes both
    // back and the next run finds an empty file again.
    const QByteArray bytes = before == 0 ? header + rows : rows;
    qint64 written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(handle, bytes.constData() + written,
                                  static_cast<std::size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk instead of
            // with a leftover error.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        // write may take only part of the buffer: if 600 of 900 bytes went out, the next turn
        // starts at byte 600 with 300 left.
        written += n;
    }
    // A cut line would spoil the file for every later night: what was written goes again.
    QString message;
    // With 4096 bytes before and 50 of 120 new ones written, the file goes back to 4096. The
    // message is built from the saved error first, since ftruncate may change errno. The cut comes
    // before the unlock, so that no other writer's rows can lie behind the old end.
    if (error != 0) {
        message = problem(error);
        if (::ftruncate(handle, before) != 0)
            message += QStringLiteral(", and its last line is cut");
    }
    ::flock(handle, LOCK_UN);
    return message;
}

// Tables are appended one after another, each under its own file's lock. The first problem ends
// the loop: rows already added to earlier files stay, and the later tables are not tried.
QString appendCsv(const QString& folder, const NodeReading& reading) {
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create the CSV folder ") + folder;
    for (const CsvTable& table : csvTables(reading)) {
        if (table.rows.isEmpty())
            continue;
        QFile file(QDir(folder).filePath(table.fileName));
        // ReadWrite lets appendWhole read the header back, Append puts each write at the current
        // end of the file, and Unbuffered keeps Qt from holding bytes of its own beside the direct
        // writes to the handle.
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
            return QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        QByteArray bytes;
        for (const QStringList& row : table.rows)
            bytes += csvLine(row);
        if (const QString problem = appendWhole(file, csvLine(table.header), bytes);
            !problem.isEmpty())
            return problem;
    }
    return {};
}

} // namespace vq530read
