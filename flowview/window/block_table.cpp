#include "flowview/window/block_table.h"

#include <QHeaderView>
#include <QTableWidget>

namespace flowview {

namespace {

QTableWidgetItem* item(const QString& text, bool number) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (number)
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return cell;
}

void compact(QTableWidget& table) {
    table.verticalHeader()->setVisible(false);
    table.verticalHeader()->setDefaultSectionSize(table.fontMetrics().height() + 6);
    table.resizeColumnsToContents();
}

} // namespace

QString cellText(const Cell& cell) {
    if (!cell.isNumber())
        return {};
    if (std::isnan(cell.value))
        return QStringLiteral("NAN");
    if (std::isinf(cell.value))
        return cell.value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QString::number(cell.value, 'f', cell.decimals);
}

void fillBlockTable(QTableWidget& table, const ReportBlock& block) {
    table.clear();
    table.setColumnCount(static_cast<int>(block.columns.size()));
    table.setRowCount(static_cast<int>(block.rows.size()));
    QStringList heads;
    for (qsizetype i = 0; i < block.columns.size(); ++i) {
        const QString unit = i < block.units.size() ? block.units[i] : QString();
        heads.append(unit.isEmpty() ? block.columns[i] : block.columns[i] + u'\n' + unit);
    }
    table.setHorizontalHeaderLabels(heads);
    const bool parameters = block.kind == ReportKind::Parameters;
    for (int r = 0; r < block.rows.size(); ++r) {
        const ReportRow& row = block.rows[r];
        table.setItem(r, 0, item(row.label, false));
        const qsizetype values = parameters ? row.texts.size() : row.cells.size();
        for (qsizetype c = 0; c < values && c + 1 < block.columns.size(); ++c) {
            const QString text = parameters ? row.texts[c] : cellText(row.cells[c]);
            table.setItem(r, static_cast<int>(c + 1), item(text, true));
        }
    }
    compact(table);
}

void fillSummaryTable(QTableWidget& table, const ReportBlock& block) {
    table.clear();
    table.setColumnCount(4);
    table.setHorizontalHeaderLabels({QStringLiteral("Раздел"), QStringLiteral("Величина"),
                                     QStringLiteral("Значение"), QStringLiteral("Ед.")});
    int lines = 0;
    for (const ReportSection& section : block.sections)
        lines += static_cast<int>(section.lines.size());
    table.setRowCount(lines);
    int r = 0;
    for (const ReportSection& section : block.sections) {
        for (qsizetype i = 0; i < section.lines.size(); ++i, ++r) {
            const SummaryLine& line = section.lines[i];
            table.setItem(r, 0, item(i == 0 ? section.title : QString(), false));
            table.setItem(r, 1, item(line.label, false));
            table.setItem(r, 2, item(cellText(line.cell), true));
            table.setItem(r, 3, item(line.unit, false));
        }
    }
    compact(table);
}

} // namespace flowview
