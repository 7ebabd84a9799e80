/*
 * Fills Qt tables from report blocks: one table of measured values or parameters, and one of the
 * summary sections. Both fillers size the table before placing items, since a QTableWidget takes
 * an item only at a cell that exists, and one row index runs on across the blocks. Numbers become
 * text through cellText, and flagged values get a colour and a tooltip. The column widths are set
 * last, as they are measured from the finished items.
 */
#include "flowview/window/block_table.h"

#include "flowview/report/cell_flags.h"
#include "flowview/report/report_number.h"
#include "meter/records/value_flags.h"

#include <QBrush>
#include <QHeaderView>
#include <QTableWidget>

namespace flowview {

namespace {

// The flags leave out Qt::ItemIsEditable, so a cell can be selected but not changed. The table
// takes ownership of the item in setItem.
QTableWidgetItem* item(const QString& text, bool number) {
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (number)
        cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return cell;
}

// A value the meter core does not take at its word stands out, and says why when hovered.
void markFlags(QTableWidgetItem& cell, unsigned flags) {
    if (flags == 0)
        return;
    cell.setBackground(QBrush(flaggedCellColor));
    cell.setToolTip(records::flagReasons(flags).join(u'\n'));
}

void compact(QTableWidget& table) {
    table.verticalHeader()->setVisible(false);
    table.verticalHeader()->setDefaultSectionSize(table.fontMetrics().height() + 6);
    table.resizeColumnsToContents();
}

} // namespace

// The order of the tests matters: a cell that is no number is blank, and an unanswered one shows a
// dash before its value is looked at. NaN and the infinities are caught before printedNumber.
QString cellText(const Cell& cell) {
    if (!cell.isNumber())
        return {};
    if (cell.unanswered)
        return QStringLiteral("—");
    if (std::isnan(cell.value))
        return QStringLiteral("NAN");
    if (std::isinf(cell.value))
        return cell.value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return printedNumber(cell);
}

void fillBlockTable(QTableWidget& table, const ReportBlock& block) {
    fillBlockTable(table, QList<const ReportBlock*>{&block});
}

void fillBlockTable(QTableWidget& table, const QList<const ReportBlock*>& blocks) {
    // The old contents go first, so an empty list leaves a table without rows, columns or headers.
    table.clear();
    table.setRowCount(0);
    table.setColumnCount(0);
    if (blocks.isEmpty())
        return;
    const ReportBlock& first = *blocks.first();
    // The rows of several blocks say whose they are; the report's own columns follow.
    const int lead = blocks.size() > 1 ? 1 : 0;
    // Three blocks of five columns give six: the period in 0, the row label in 1 and the first
    // value in 2. The first block's columns serve for all of the blocks.
    table.setColumnCount(lead + static_cast<int>(first.columns.size()));
    qsizetype rows = 0;
    for (const ReportBlock* block : blocks)
        rows += block->rows.size();
    table.setRowCount(static_cast<int>(rows));
    QStringList heads;
    if (lead)
        heads.append(QStringLiteral("Период"));
    for (qsizetype i = 0; i < first.columns.size(); ++i) {
        const QString unit = i < first.units.size() ? first.units[i] : QString();
        heads.append(unit.isEmpty() ? first.columns[i] : first.columns[i] + u'\n' + unit);
    }
    table.setHorizontalHeaderLabels(heads);
    int r = 0;
    for (const ReportBlock* block : blocks) {
        const bool parameters = block->kind == ReportKind::Parameters;
        const QString period = periodText(*block);
        for (const ReportRow& row : block->rows) {
            if (lead)
                table.setItem(r, 0, item(period, false));
            table.setItem(r, lead, item(row.label, false));
            const qsizetype values = parameters ? row.texts.size() : row.cells.size();
            // Column 0 of the report is the label, so value c belongs under heading c + 1. Values
            // beyond the headings are dropped, and missing ones leave their cells empty.
            for (qsizetype c = 0; c < values && c + 1 < first.columns.size(); ++c) {
                const QString text = parameters ? row.texts[c] : cellText(row.cells[c]);
                QTableWidgetItem* cell = item(text, true);
                if (!parameters)
                    markFlags(*cell, cellFlags(*block, row, c));
                table.setItem(r, lead + static_cast<int>(c + 1), cell);
            }
            ++r;
        }
    }
    compact(table);
}

void fillSummaryTable(QTableWidget& table, const ReportBlock& block) {
    fillSummaryTable(table, QList<const ReportBlock*>{&block});
}

void fillSummaryTable(QTableWidget& table, const QList<const ReportBlock*>& blocks) {
    table.clear();
    table.setColumnCount(4);
    table.setHorizontalHeaderLabels({QStringLiteral("Раздел"), QStringLiteral("Величина"),
                                     QStringLiteral("Значение"), QStringLiteral("Ед.")});
    // Rows are counted by lines, so a section without lines gets no row and its title does not
    // appear.
    qsizetype lines = 0;
    for (const ReportBlock* block : blocks)
        for (const ReportSection& section : block->sections)
            lines += section.lines.size();
    table.setRowCount(static_cast<int>(lines));
    int r = 0;
    for (const ReportBlock* block : blocks) {
        const QString period =
            blocks.size() > 1 ? periodText(*block) + QStringLiteral(": ") : QString();
        for (const ReportSection& section : block->sections) {
            for (qsizetype i = 0; i < section.lines.size(); ++i, ++r) {
                const SummaryLine& line = section.lines[i];
                // The section title stands on the section's first line alone, led by the period
                // when there are several blocks.
                table.setItem(r, 0, item(i == 0 ? period + section.title : QString(), false));
                table.setItem(r, 1, item(line.label, false));
                QTableWidgetItem* value = item(cellText(line.cell), true);
                // The dash from cellText is marked like a flagged value, so its tooltip gives the
                // reason.
                if (line.cell.unanswered)
                    markFlags(*value, records::NotAnswered);
                table.setItem(r, 2, value);
                table.setItem(r, 3, item(line.unit, false));
            }
        }
    }
    compact(table);
}

} // namespace flowview
