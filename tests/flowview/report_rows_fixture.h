#pragma once

#include "flowview_fixture.h"

#include <QMap>

// A golden archive report with chosen cells of chosen rows replaced. Rows are named by their
// label as printed ("25", "07"), cells by their place among the nine (0 to 3 the channels,
// 4 to 7 B1..B4, 8 Tc); a cell given as "" is left blank in its width, as a report writes a
// record that was not read.
using RowCells = QMap<QByteArray, QMap<int, QByteArray>>;

inline QByteArray reportWithCells(const QString& golden, const RowCells& changes) {
    constexpr int firstCell = 2; // the parts between bars: "", " 25: ", the nine cells, the rest
    QList<QByteArray> lines = readGolden(golden).split('\n');
    int changed = 0;
    for (QByteArray& line : lines) {
        QList<QByteArray> parts = line.split('|');
        if (parts.size() != firstCell + 10 || !parts[1].trimmed().endsWith(':'))
            continue;
        const QByteArray label = parts[1].trimmed().chopped(1);
        if (!changes.contains(label))
            continue;
        const QMap<int, QByteArray>& cells = changes[label];
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            QByteArray& part = parts[firstCell + it.key()];
            part = it.value().isEmpty() ? QByteArray(part.size(), ' ') : ' ' + it.value() + ' ';
        }
        line = parts.join('|');
        ++changed;
    }
    EXPECT_EQ(changed, changes.size()) << "rows not found in " << golden.toStdString();
    return lines.join('\n');
}

// Every cell of the row blank.
inline QMap<int, QByteArray> blankRow() {
    QMap<int, QByteArray> cells;
    for (int cell = 0; cell < 9; ++cell)
        cells.insert(cell, "");
    return cells;
}
