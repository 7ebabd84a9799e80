/*
 * Turns readings that arrive in any order into a sorted grid for the table view. Between start()
 * and finish(), rows and columns are numbered as they are first met and their cells wait in
 * `pending`; finish() sorts the keys, renumbers both and lays the cells out row by row. start()
 * opens a model reset, so one call of finish() or abandon() must follow to close it. data() and
 * headerData() only read the finished arrays.
 */
#include "flowview/window/store_table_model.h"

#include "flowview/store/store_csv.h"
#include "flowview/window/store_window.h"
#include "meter/records/value_flags.h"
#include "store/store_reader.h"

#include <QColor>
#include <algorithm>
#include <numeric>

namespace flowview {
namespace {

const QColor missingColour(225, 225, 225);
const QColor flaggedColour(255, 235, 160);

// The order in which sorted keys number their rows or columns: old number -> new number.
std::vector<int> sortedPlaces(const QStringList& keys) {
    std::vector<int> byKey(static_cast<std::size_t>(keys.size()));
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(),
              [&keys](int a, int b) { return keys.at(a) < keys.at(b); });
    // This inverts byKey, which lists the old numbers in sorted order. Keys c, a, b give byKey 1,
    // 2, 0 and so place 2, 0, 1: c moves from 0 to 2.
    std::vector<int> place(byKey.size());
    for (std::size_t i = 0; i < byKey.size(); ++i)
        place[static_cast<std::size_t>(byKey[i])] = static_cast<int>(i);
    return place;
}

} // namespace

void StoreTableModel::dropPending() {
    rowIds.clear();
    rowKeys.clear();
    pendingLabels.clear();
    columnIds.clear();
    pendingHeaders.clear();
    pending = {};
}

void StoreTableModel::start() {
    beginResetModel();
    dropPending();
    rowLabels.clear();
    headers.clear();
    cells.clear();
    valueCount = unansweredCount = flaggedCount = missingCount = 0;
}

// The number returned indexes both rowKeys and pendingLabels, so the two must grow together. A
// known key returns before label() is called, which saves making a text for each reading.
int StoreTableModel::rowOf(const QString& key, const std::function<QString()>& label) {
    const auto found = rowIds.constFind(key);
    if (found != rowIds.cend())
        return *found;
    const int id = static_cast<int>(rowKeys.size());
    rowIds.insert(key, id);
    rowKeys << key;
    pendingLabels << label();
    return id;
}

void StoreTableModel::expectRow(const QString& key, const QString& label) {
    rowOf(key, [&label] { return label; });
}

void StoreTableModel::add(const QString& rowKey, const std::function<QString()>& rowLabel,
                          const store::ReadingRow& reading) {
    const int row = rowOf(rowKey, rowLabel);
    const QPair<int, QString> columnKey{reading.channel, reading.quantity};
    auto column = columnIds.constFind(columnKey);
    // The first reading of a column fixes its heading, unit included. Quantity Q in m3 becomes
    // "Q2, m3" for channel 2, but "Q, m3" for channel 0.
    if (column == columnIds.cend()) {
        column = columnIds.insert(columnKey, static_cast<int>(pendingHeaders.size()));
        pendingHeaders << QStringLiteral("%1%2, %3")
                              .arg(reading.quantity,
                                   reading.channel == 0 ? QString()
                                                        : QString::number(reading.channel),
                                   reading.unit);
    }
    Cell cell;
    cell.state = reading.answered ? State::Answered : State::Unanswered;
    // An answer can come without a number, so this is kept apart from the state; the 0 stored then
    // is a filler that data() does not show.
    cell.hasValue = reading.answered && reading.value.has_value();
    cell.value = cell.hasValue ? *reading.value : 0;
    cell.flags = static_cast<std::uint8_t>(records::flagsFromNames(reading.flags));
    pending.push_back({row, *column, cell});
    ++valueCount;
    if (cell.state == State::Unanswered)
        ++unansweredCount;
    else if (cell.hasValue && cell.flags != 0)
        ++flaggedCount;
}

void StoreTableModel::finish() {
    const std::vector<int> rowPlace = sortedPlaces(rowKeys);
    // Columns sort by channel, then quantity.
    std::vector<int> columnPlace(static_cast<std::size_t>(pendingHeaders.size()));
    // The map iterates in key order, so counting along it gives the sorted places. If channel 1
    // was met first and channel 0 second, the walk reaches number 1 first and columnPlace becomes
    // 1, 0.
    int next = 0;
    for (auto it = columnIds.cbegin(); it != columnIds.cend(); ++it)
        columnPlace[static_cast<std::size_t>(*it)] = next++;

    rowLabels = QStringList(rowKeys.size(), QString());
    for (qsizetype i = 0; i < rowKeys.size(); ++i)
        rowLabels[rowPlace[static_cast<std::size_t>(i)]] = pendingLabels.at(i);
    headers = QStringList(pendingHeaders.size(), QString());
    for (qsizetype i = 0; i < pendingHeaders.size(); ++i)
        headers[columnPlace[static_cast<std::size_t>(i)]] = pendingHeaders.at(i);

    const std::size_t columns = static_cast<std::size_t>(headers.size());
    // Each cell starts as Missing and keeps that state unless a reading overwrites it below. With
    // no readings there are no columns, hence no cells and a missing count of 0.
    cells.assign(static_cast<std::size_t>(rowLabels.size()) * columns, Cell{});
    for (const Pending& given : pending) {
        // Row place 2 and column place 3 among 5 columns give 2 * 5 + 3 = 13. data() uses the same
        // formula, so the two must change together.
        const std::size_t at =
            static_cast<std::size_t>(rowPlace[static_cast<std::size_t>(given.row)]) * columns +
            static_cast<std::size_t>(columnPlace[static_cast<std::size_t>(given.column)]);
        cells[at] = given.cell;
    }
    missingCount =
        static_cast<int>(std::count_if(cells.cbegin(), cells.cend(), [](const Cell& cell) {
            return cell.state == State::Missing;
        }));
    dropPending();
    endResetModel();
}

// The table itself is empty since start(); what is left to clear is the building state and the
// counts add() has raised.
void StoreTableModel::abandon() {
    dropPending();
    valueCount = unansweredCount = flaggedCount = missingCount = 0;
    endResetModel();
}

int StoreTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rowLabels.size());
}

int StoreTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers.size());
}

QVariant StoreTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Cell& cell = cells[static_cast<std::size_t>(index.row()) * headers.size() +
                             static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        if (cell.state == State::Unanswered)
            return QStringLiteral("—");
        // A missing cell and an answer without a number both come out blank here; the grey
        // background and the tooltip mark the missing one.
        return cell.hasValue ? storeCsvNumber(cell.value) : QString();
    case Qt::TextAlignmentRole:
        return cell.state == State::Missing ? QVariant()
                                            : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    case Qt::BackgroundRole:
        if (cell.state == State::Missing)
            return missingColour;
        if (cell.state == State::Unanswered)
            return unansweredColour();
        return cell.hasValue && cell.flags != 0 ? QVariant(flaggedColour) : QVariant();
    case Qt::ToolTipRole:
        if (cell.state == State::Missing)
            return missingText();
        if (cell.state == State::Unanswered)
            return unansweredText();
        return cell.hasValue && cell.flags != 0
                   ? QVariant(records::flagReasons(cell.flags).join(QStringLiteral("; ")))
                   : QVariant();
    default:
        return {};
    }
}

QVariant StoreTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0)
        return {};
    const QStringList& labels = orientation == Qt::Horizontal ? headers : rowLabels;
    return section < labels.size() ? QVariant(labels.at(section)) : QVariant();
}

} // namespace flowview
