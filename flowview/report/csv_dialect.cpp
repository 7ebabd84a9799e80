/*
 * Rewrites plain CSV into semicolon-separated CSV with decimal commas while it is being written.
 * Written bytes gather in `pending` until an LF outside quotes ends the line; the line is then
 * split into bare fields, converted, quoted afresh and handed to the target. The first failed
 * write to the target sticks, so later writes report failure too. close() has to follow the last
 * write, because only it hands on an unfinished line, and it leaves the target open.
 */
#include "flowview/report/csv_dialect.h"

#include <QList>
#include <algorithm>

namespace flowview {
namespace {

// Starts with one empty field, so an empty line gives one field and "a," gives two, the second
// empty. The enclosing quotes are dropped and a doubled quote inside them becomes one.
QList<QByteArray> plainFields(QByteArrayView line) {
    QList<QByteArray> fields{QByteArray()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.last() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.last() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << QByteArray();
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

// "12.50", "-0.125": digits, one point with digits on both sides.
bool decimalNumber(const QByteArray& field) {
    const qsizetype point = field.indexOf('.');
    if (point <= 0 || point != field.lastIndexOf('.') || point + 1 == field.size())
        return false;
    // A minus moves the first digit to index 1, so "-.5", with its point at 1, is refused like
    // ".5".
    const qsizetype first = field.startsWith('-') ? 1 : 0;
    if (point == first)
        return false;
    for (qsizetype i = first; i < field.size(); ++i)
        if (i != point && (field[i] < '0' || field[i] > '9'))
            return false;
    return true;
}

} // namespace

QByteArray russianSpreadsheetLine(QByteArrayView plainLine) {
    QByteArray line;
    bool firstField = true;
    for (QByteArray field : plainFields(plainLine)) {
        if (!firstField)
            line += ';';
        firstField = false;
        if (decimalNumber(field))
            field.replace('.', ',');
        // Decided on the converted text: a field quoted only for its comma, "a,b", comes out bare,
        // while one holding ';' gains quotes.
        if (field.contains(';') || field.contains('"') || field.contains('\n') ||
            field.contains('\r'))
            line += '"' + QByteArray(field).replace("\"", "\"\"") + '"';
        else
            line += field;
    }
    return line;
}

RussianSpreadsheetDevice::RussianSpreadsheetDevice(QIODevice& target) : target(target) {}

bool RussianSpreadsheetDevice::open(OpenMode mode) {
    if (!QIODevice::open(mode | QIODevice::Unbuffered))
        return false;
    return passOn("\xEF\xBB\xBF");
}

void RussianSpreadsheetDevice::close() {
    if (!pending.isEmpty())
        passOn(russianSpreadsheetLine(pending));
    pending.clear();
    QIODevice::close();
}

bool RussianSpreadsheetDevice::passOn(QByteArrayView bytes) {
    failed = failed || target.write(bytes.data(), bytes.size()) != bytes.size();
    return !failed;
}

qint64 RussianSpreadsheetDevice::writeData(const char* data, qint64 size) {
    for (qint64 i = 0; i < size; ++i) {
        // A doubled quote adds two to the count, so it leaves the parity as it was.
        const char c = data[i];
        // A line ends at an LF outside quotes: an even count of quotes before it.
        if (c == '\n' && pending.count('"') % 2 == 0) {
            if (!passOn(russianSpreadsheetLine(pending) + '\n'))
                return -1;
            pending.clear();
        } else {
            pending += c;
        }
    }
    return failed ? -1 : size;
}

} // namespace flowview
