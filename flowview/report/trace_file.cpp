/*
 * Reads a trace of one JSON object per line into rows, and writes rows as CSV. A bad line does not
 * stop the reading: it becomes a row holding the problem and the start of its text, in its place
 * among the others. parseTraceLine makes that judgement for readTrace, which takes all lines, and
 * for looksLikeTrace, which needs only the first that is not blank. readTraceFile puts the checks
 * on opening and size before readTrace. For CSV the caller writes the header once, then the rows
 * of each file.
 */
#include "flowview/report/trace_file.h"

#include "flowview/report/csv_export.h"
#include "flowview/report/line_reader.h"
#include "flowview/report/local_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace flowview {
namespace {

// A bad line is shown as far as a table cell can hold it.
constexpr qsizetype shownRawLength = 200;
// Whole numbers a double holds exactly.
constexpr double largestWholeNumber = 9007199254740992.0;

// An empty line is blank as well. The carriage return is in the set so that an empty line ending
// in CR LF is not reported as bad JSON.
bool isBlank(QByteArrayView line) {
    for (const char c : line)
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    return true;
}

// Done for each line, not just the first, so a mark in the middle of joined files is dropped too.
// Only the view moves; no bytes are copied.
QByteArrayView withoutByteOrderMark(QByteArrayView line) {
    return line.startsWith("\xEF\xBB\xBF") ? line.sliced(3) : line;
}

// A text field: absent is empty; anything but a text spoils the row.
bool takeText(const QJsonObject& object, const char* name, QString& into) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

// Absent and null both leave the optional as it was, so an empty value means "not given" and stays
// distinct from 0.
bool takeWholeNumber(const QJsonObject& object, const char* name, std::optional<qint64>& into) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range is tested before the cast, which is undefined for a double that qint64 cannot
    // hold. So 3.0 gives 3, while 1.5 and 1e300 spoil the row.
    if (!std::isfinite(number) || std::fabs(number) > largestWholeNumber ||
        number != std::floor(number))
        return false;
    into = static_cast<qint64>(number);
    return true;
}

// Starts from a fresh row, so fields already read from a line that fails later are not mixed with
// its raw text. The cut counts bytes, not characters.
TraceRow badRow(qint64 number, TraceProblem problem, QByteArrayView line) {
    TraceRow row;
    row.line = number;
    row.problem = problem;
    row.raw = QString::fromUtf8(line.first(std::min(line.size(), shownRawLength)));
    return row;
}

} // namespace

QString traceProblemText(TraceProblem problem) {
    // With no default case a compiler can warn when a new problem has no text here; the return
    // below the switch serves only values outside the enum.
    switch (problem) {
    case TraceProblem::None:
        return {};
    case TraceProblem::NotJson:
        return QStringLiteral("not a JSON text");
    case TraceProblem::NotObject:
        return QStringLiteral("not a JSON object");
    case TraceProblem::MissingFields:
        return QStringLiteral("no dir or kind");
    case TraceProblem::BadField:
        return QStringLiteral("a field of the wrong type");
    case TraceProblem::TooLong:
        return QStringLiteral("longer than %1 bytes").arg(maxTraceLine);
    }
    return {};
}

TraceRow parseTraceLine(QByteArrayView line, qint64 number) {
    line = withoutByteOrderMark(line);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    // The first check that fails names the problem: broken syntax comes before the wrong kind of
    // value, so [1] is valid JSON but gives NotObject.
    if (error.error != QJsonParseError::NoError)
        return badRow(number, TraceProblem::NotJson, line);
    if (!document.isObject())
        return badRow(number, TraceProblem::NotObject, line);
    const QJsonObject object = document.object();
    TraceRow row;
    row.line = number;
    // takeText lets an absent field pass, so the two required ones are checked first. Absent, null
    // or of another type, they all give MissingFields: a number in dir is not a BadField.
    if (!object.value(QLatin1String("dir")).isString() ||
        !object.value(QLatin1String("kind")).isString())
        return badRow(number, TraceProblem::MissingFields, line);
    const bool fieldsRead =
        takeText(object, "dir", row.dir) && takeText(object, "kind", row.kind) &&
        takeText(object, "time", row.time) && takeText(object, "node", row.node) &&
        takeText(object, "op", row.op) && takeText(object, "outcome", row.outcome) &&
        takeText(object, "hex", row.hex) && takeText(object, "text", row.text) &&
        takeWholeNumber(object, "request", row.request) &&
        takeWholeNumber(object, "try", row.tryNumber);
    if (!fieldsRead)
        return badRow(number, TraceProblem::BadField, line);
    return row;
}

bool looksLikeTrace(QIODevice& device) {
    LineReader reader(device, maxTraceLine);
    // Room for one line of full length and a two-byte line end, so a large file of another kind is
    // not read through. Leading blank lines use up the same allowance.
    reader.setByteLimit(maxTraceLine + 2);
    LineReader::Line line;
    while (reader.next(line)) {
        if (line.tooLong)
            return false;
        if (isBlank(line.bytes))
            continue;
        const TraceProblem problem = parseTraceLine(line.bytes, line.number).problem;
        // BadField still counts as a trace: dir and kind were found to be texts by then, and only
        // another field has the wrong type.
        return problem == TraceProblem::None || problem == TraceProblem::BadField;
    }
    return false;
}

// A file that cannot be opened is simply no trace here, and the cause is dropped; readTraceFile is
// the one that reports it.
bool isTraceFile(const QString& path) {
    QFile file;
    return openRegularFile(file, path, nullptr) && looksLikeTrace(file);
}

QList<TraceRow> readTrace(QIODevice& device, qint64 byteLimit) {
    QList<TraceRow> rows;
    LineReader reader(device, maxTraceLine);
    reader.setByteLimit(byteLimit);
    LineReader::Line line;
    while (reader.next(line)) {
        if (line.tooLong)
            rows.append(badRow(line.number, TraceProblem::TooLong, line.bytes));
        else if (!isBlank(line.bytes))
            rows.append(parseTraceLine(line.bytes, line.number));
    }
    return rows;
}

// An empty list can mean a failure or a file without a single filled line. Only the problem text
// tells them apart, and it is written on failure alone, so it should be empty before the call. It
// may be null.
QList<TraceRow> readTraceFile(const QString& path, MessageText* problem) {
    QFile file;
    MessageText why;
    if (!openRegularFile(file, path, &why)) {
        if (problem)
            *problem = {path + QStringLiteral(": ") + why.english,
                        path + QStringLiteral(": ") + why.russian};
        return {};
    }
    // Checked before reading, since all rows are held in memory at once.
    if (file.size() > largestTraceFile) {
        if (problem)
            *problem = {QStringLiteral("%1: larger than 256 MiB; not read").arg(path),
                        QStringLiteral("%1: больше 256 МиБ; не прочитан").arg(path)};
        return {};
    }
    return readTrace(file);
}

// The names must stay in the order of the fields in writeTraceCsv. The header is separate so that
// the rows of several files can follow one header, told apart by the first column.
bool writeTraceCsvHeader(QIODevice& out) {
    const QByteArray header =
        "file,line,time,node,op,request,try,dir,kind,outcome,hex,text,problem\n";
    return out.write(header) == header.size();
}

bool writeTraceCsv(QIODevice& out, const QString& file, const QList<TraceRow>& rows) {
    const QString fileField = csvField(file);
    // A number that was not given becomes an empty cell, not 0.
    const auto number = [](const std::optional<qint64>& value) {
        return value ? QString::number(*value) : QString();
    };
    for (const TraceRow& row : rows) {
        const QString problem = traceProblemText(row.problem);
        // A bad row shows its raw text in the text column, next to the problem; its other text
        // cells are empty.
        const QStringList fields = {
            fileField,
            QString::number(row.line),
            csvField(row.time),
            csvField(row.node),
            csvField(row.op),
            number(row.request),
            number(row.tryNumber),
            csvField(row.dir),
            csvField(row.kind),
            csvField(row.outcome),
            csvField(row.hex),
            csvField(row.problem == TraceProblem::None ? row.text : row.raw),
            csvField(problem)};
        const QByteArray bytes = fields.join(u',').toUtf8() + '\n';
        // A short write counts as a failure. Rows written before it stay in the output.
        if (out.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

} // namespace flowview
