#pragma once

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
