/*
 * Reads a CSV node list into call targets. loadNodeList checks and reads the file,
 * nodeListFromBytes splits it into lines, the first line fixes the columns, and rowTarget turns
 * each later line that is not blank into a ReadTarget. A problem with the file or its header
 * refuses the whole list; a problem with one row only sets that target's fault, so the other rows
 * can still be called.
 */
#include "vq530read/node_list.h"

#include "vq530read/tcp_target.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

namespace vq530read {
namespace {

constexpr qint64 largestNodeList = 16 * 1024 * 1024;
constexpr int highestAddress = 255;

bool hasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// The fields of one line, or nothing and why in `why`. Unquoted fields are trimmed; a quoted
// one is kept as written, "" standing for one quote.
std::optional<QStringList> splitFields(QStringView line, QString* why) {
    // Each turn of the loop takes one field and stops at the comma after it or at the end of the
    // line.
    QStringList fields;
    qsizetype i = 0;
    const qsizetype end = line.size();
    while (true) {
        while (i < end && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        QString field;
        if (i < end && line[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < end) {
                if (line[i] == u'"') {
                    // A doubled quote is one quote of the text and does not close the field: "a
                    // ""b""" gives a "b".
                    if (i + 1 < end && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                field += line[i++];
            }
            if (!closed) {
                *why = QStringLiteral("a quoted field is not closed on its line");
                return std::nullopt;
            }
            while (i < end && (line[i] == u' ' || line[i] == u'\t'))
                ++i;
            if (i < end && line[i] != u',') {
                *why = QStringLiteral("text after a quoted field's closing quote");
                return std::nullopt;
            }
        } else {
            // A quote further inside an unquoted field is plain text, and the field runs to the
            // next comma whatever it holds.
            const qsizetype comma = line.indexOf(u',', i);
            const qsizetype stop = comma < 0 ? end : comma;
            field = line.mid(i, stop - i).trimmed().toString();
            i = stop;
        }
        fields << field;
        // Tested before the comma is skipped, so a trailing comma yields one more, empty field:
        // "a," gives two fields, and an empty line gives one.
        if (i >= end)
            return fields;
        ++i; // the comma
    }
}

// Where each known column stands in the header row; -1 means the header does not have it. `count`
// includes columns with unknown titles, since rows must match the full width.
struct Columns {
    qsizetype count = 0;
    qsizetype name = -1;
    qsizetype phone = -1;
    qsizetype address = -1;
    qsizetype group = -1;
};

// Titles may come in any order and in any case, and unknown ones are passed over. Name and phone
// are required; address and group may be missing.
std::optional<Columns> headerColumns(QStringView line) {
    QString ignored;
    const auto fields = splitFields(line, &ignored);
    if (!fields)
        return std::nullopt;
    Columns columns;
    columns.count = fields->size();
    for (qsizetype i = 0; i < fields->size(); ++i) {
        const QString title = fields->at(i).trimmed().toLower();
        qsizetype* column = title == QLatin1String("name")      ? &columns.name
                            : title == QLatin1String("phone")   ? &columns.phone
                            : title == QLatin1String("address") ? &columns.address
                            : title == QLatin1String("group")   ? &columns.group
                                                                : nullptr;
        // Refused rather than letting the later column win, since it would be unclear which of the
        // two holds the phone to dial.
        if (column && *column >= 0)
            return std::nullopt; // a column named twice
        if (column)
            *column = i;
    }
    if (columns.name < 0 || columns.phone < 0)
        return std::nullopt;
    return columns;
}

// The target of one row; its fault says why the row cannot be called, if it cannot.
ReadTarget rowTarget(QStringView line, bool utf8, const Columns& columns, int row) {
    ReadTarget target;
    // Set before any check, so that a faulty row still carries its number.
    target.node = row;
    if (!utf8) {
        target.fault = QStringLiteral("the line is not UTF-8");
        return target;
    }
    QString why;
    const auto fields = splitFields(line, &why);
    if (!fields) {
        target.fault = why;
        return target;
    }
    // The name is taken before the width is checked, so a row with too few or too many fields can
    // still be named in the log.
    if (columns.name < fields->size())
        target.name = fields->at(columns.name);
    // A row of the wrong width is refused whole: an unquoted comma in a name would shift the
    // fields after it and put other text in the phone's place.
    if (fields->size() != columns.count) {
        target.fault =
            fields->size() < columns.count
                ? QStringLiteral("too few fields: %1 where the header has %2")
                      .arg(fields->size())
                      .arg(columns.count)
                : QStringLiteral("too many fields: %1 where the header has %2 (a comma inside a "
                                 "field needs quotes)")
                      .arg(fields->size())
                      .arg(columns.count);
        return target;
    }
    const QString phone = fields->at(columns.phone).trimmed();
    if (phone.isEmpty()) {
        target.fault = QStringLiteral("no phone");
        return target;
    }
    // The phone becomes part of a modem command line, which a CR inside it would end early.
    if (hasControlCharacter(phone)) {
        target.fault = QStringLiteral("the phone holds a control character");
        return target;
    }
    // The phone column also takes a TCP address; tcpHost and tcpPort are then filled and `phone`
    // is left as it was.
    if (looksLikeTcpAddress(phone)) {
        QString problem;
        const auto tcp = parseTcpAddress(phone, &problem);
        if (!tcp) {
            target.fault = problem;
            return target;
        }
        target.tcpHost = tcp->host;
        target.tcpPort = tcp->port;
    } else {
        // A full command such as "ATDT123" is kept as written; a bare "123" becomes "ATD123".
        target.phone = phone.startsWith(QLatin1String("AT"), Qt::CaseInsensitive)
                           ? phone
                           : QStringLiteral("ATD") + phone;
    }
    if (columns.address >= 0) {
        const QString text = fields->at(columns.address).trimmed();
        // An empty cell leaves the target's address as ReadTarget sets it, just as a missing
        // column does.
        if (!text.isEmpty()) {
            bool ok = false;
            const int address = text.toInt(&ok);
            if (!ok || address < 0 || address > highestAddress) {
                target.fault = QStringLiteral("the address \"%1\" is not a whole number from 0 "
                                              "to %2")
                                   .arg(text)
                                   .arg(highestAddress);
                return target;
            }
            // The range check above makes the narrowing exact.
            target.address = static_cast<std::uint8_t>(address);
        }
    }
    if (columns.group >= 0)
        target.group = fields->at(columns.group).trimmed();
    return target;
}

} // namespace

std::optional<NodeList> nodeListFromBytes(const QByteArray& bytes, const QString& fileName,
                                          QString* problem) {
    const auto refuse = [&](const QString& why) -> std::optional<NodeList> {
        if (problem)
            *problem = QStringLiteral("node list %1: %2").arg(fileName, why);
        return std::nullopt;
    };
    QByteArrayView rest(bytes);
    // A UTF-8 byte order mark would otherwise become part of the first title, and "name" would not
    // be recognised.
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    std::optional<Columns> columns;
    NodeList list;
    int lineNumber = 0;
    int row = 0;
    while (!rest.isEmpty()) {
        // Lines are cut from the raw bytes before decoding and before quotes are looked at. An LF
        // byte cannot be part of a longer UTF-8 character, so bad bytes spoil only their own line;
        // a quoted field cannot run over a line end.
        const qsizetype newline = rest.indexOf('\n');
        QByteArrayView raw = newline < 0 ? rest : rest.first(newline);
        rest = newline < 0 ? QByteArrayView() : rest.sliced(newline + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        ++lineNumber;
        // A new decoder for each line, so that an error in one does not carry over to the next.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoder.decode(raw);
        const bool utf8 = !decoder.hasError();
        // The header has to be the very first line; a blank line before it refuses the list.
        if (!columns) {
            columns = utf8 ? headerColumns(line) : std::nullopt;
            if (!columns)
                return refuse(QStringLiteral("line 1 is not the header row "
                                             "\"name,phone,address,group\""));
            continue;
        }
        if (line.trimmed().isEmpty())
            continue;
        ReadTarget target = rowTarget(line, utf8, *columns, ++row);
        if (!target.fault.isEmpty())
            target.fault =
                QStringLiteral("%1 line %2: %3").arg(fileName).arg(lineNumber).arg(target.fault);
        // Faulty rows are kept, so a list with nothing but faulty rows is not empty and passes the
        // test below.
        list.targets << target;
    }
    if (!columns)
        return refuse(QStringLiteral("the file is empty: no header row "
                                     "\"name,phone,address,group\""));
    if (list.targets.isEmpty())
        return refuse(QStringLiteral("no node under the header row"));
    return list;
}

std::optional<NodeList> loadNodeList(const QString& path, QString* problem) {
    const auto refuse = [&](const QString& why) -> std::optional<NodeList> {
        if (problem)
            *problem = QStringLiteral("node list %1 cannot be read: %2").arg(path, why);
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return refuse(QStringLiteral("no such file"));
    if (!info.isFile())
        return refuse(QStringLiteral("it is not a regular file"));
    // Refuses by the stated size before anything is read into memory.
    if (info.size() > largestNodeList)
        return refuse(QStringLiteral("it is larger than 16 MiB"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // Asks for one byte more than the limit, so a file that grew after the size check is noticed
    // and not silently cut.
    const QByteArray bytes = file.read(largestNodeList + 1);
    if (bytes.size() > largestNodeList)
        return refuse(QStringLiteral("it is larger than 16 MiB"));
    return nodeListFromBytes(bytes, path, problem);
}

} // namespace vq530read
