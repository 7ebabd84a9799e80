#pragma once

#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>

// Reading back what a statement wrote, with the tools a user would have: the PDF's text and
// the cells of the workbook's sheets.

inline QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The PDF's text with its runs of blanks and line ends made one blank each.
inline QString pdfText(const QString& path) {
    return runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).simplified();
}

// One cell of a sheet: its text (a shared string resolved), its formula, if any.
struct Cell {
    QString value;
    QString formula;
};

// The cells of sheet `number` (1 the first) by reference ("E11").
inline QMap<QString, Cell> sheetCells(const QString& xlsx, int number) {
    const QString sheet =
        runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx,
                                          QStringLiteral("xl/worksheets/sheet%1.xml").arg(number)});
    const QString shared =
        runTool(QStringLiteral("unzip"),
                {QStringLiteral("-p"), xlsx, QStringLiteral("xl/sharedStrings.xml")});
    QStringList strings;
    static const QRegularExpression item(QStringLiteral("<si><t[^>]*>(.*?)</t></si>"));
    for (auto it = item.globalMatch(shared); it.hasNext();)
        strings << it.next().captured(1);
    QMap<QString, Cell> cells;
    static const QRegularExpression cell(
        QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"([^>]*?)(?:/>|>(.*?)</c>)"));
    static const QRegularExpression formula(QStringLiteral("<f>(.*?)</f>"));
    static const QRegularExpression value(QStringLiteral("<v>(.*?)</v>"));
    for (auto it = cell.globalMatch(sheet); it.hasNext();) {
        const auto match = it.next();
        Cell c;
        const QString body = match.captured(3);
        c.formula = formula.match(body).captured(1);
        c.value = value.match(body).captured(1);
        if (match.captured(2).contains(QStringLiteral("t=\"s\""))) {
            const int index = c.value.toInt();
            c.value = index >= 0 && index < strings.size() ? strings[index] : QStringLiteral("?");
        }
        cells[match.captured(1)] = c;
    }
    return cells;
}

// What a spreadsheet shows for the number (not below 0) in cell `ref` of sheet `number`: its value
// at the decimals its number format ("0.000", "0.00##") asks for, rounded half up on the value's
// decimal digits as spreadsheets round; the value as stored for the General format.
inline QString shownNumber(const QString& xlsx, int number, const QString& ref) {
    const QString sheet =
        runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx,
                                          QStringLiteral("xl/worksheets/sheet%1.xml").arg(number)});
    const QString styles = runTool(QStringLiteral("unzip"),
                                   {QStringLiteral("-p"), xlsx, QStringLiteral("xl/styles.xml")});
    const auto cell =
        QRegularExpression(
            QStringLiteral("<c r=\"%1\"(?: s=\"(\\d+)\")?[^>]*><v>([^<]*)</v>").arg(ref))
            .match(sheet);
    if (!cell.hasMatch())
        return QStringLiteral("(no number)");
    const QString value =
        QString::number(cell.captured(2).toDouble(), 'f', QLocale::FloatingPointShortest);
    QStringList formats; // the format id of each cell style, in order
    const QString xfs =
        styles.section(QStringLiteral("<cellXfs"), 1).section(QStringLiteral("</cellXfs>"), 0, 0);
    static const QRegularExpression xf(QStringLiteral("<xf numFmtId=\"(\\d+)\""));
    for (auto it = xf.globalMatch(xfs); it.hasNext();)
        formats << it.next().captured(1);
    const QString formatId = formats.value(cell.captured(1).toInt(), QStringLiteral("0"));
    const QString code =
        QRegularExpression(QStringLiteral("numFmtId=\"%1\" formatCode=\"([^\"]*)\"").arg(formatId))
            .match(styles)
            .captured(1);
    if (code.isEmpty())
        return value;
    const QString decimalsOfCode = code.section(u'.', 1);
    const int least = static_cast<int>(decimalsOfCode.count(u'0'));
    const int most = static_cast<int>(decimalsOfCode.size());
    const qsizetype point = value.indexOf(u'.');
    QString whole = point < 0 ? value : value.left(point);
    QString fraction = point < 0 ? QString() : value.mid(point + 1);
    if (fraction.size() > most) {
        const bool up = fraction[most] >= u'5';
        fraction.truncate(most);
        if (up) {
            const qint64 scaled = (whole + fraction).toLongLong() + 1;
            const QString digits = QString::number(scaled).rightJustified(most + 1, u'0');
            whole = digits.left(digits.size() - most);
            fraction = digits.right(most);
        }
    }
    while (fraction.size() > least && fraction.endsWith(u'0'))
        fraction.chop(1);
    fraction = fraction.leftJustified(least, u'0');
    return fraction.isEmpty() ? whole : whole + u'.' + fraction;
}
