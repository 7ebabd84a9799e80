#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace store {
struct ReadingRow;
}

namespace flowview {

// The store window's table: a row per (node, meter and) period, a column per channel and
// quantity, both sorted, and a cell per value the store holds, or a mark where it holds none.
// Cells are kept as numbers and their texts made only when the view asks for them, so that a
// month of hours across a fleet (millions of cells) stays a few bytes a cell.
class StoreTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Builds the table anew, in three steps: the periods expected of each row, then the store's
    // rows as they are read, then finish().
    void start();
    void expectRow(const QString& key, const QString& label);
    // `rowLabel` is asked only for a row not met before.
    void add(const QString& rowKey, const std::function<QString()>& rowLabel,
             const store::ReadingRow& reading);
    void finish();
    // Ends the building with an empty table, as when the store could not be read.
    void abandon();
    // An empty table at once.
    void clear() {
        start();
        abandon();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    int values() const { return valueCount; }
    int unanswered() const { return unansweredCount; }
    int flagged() const { return flaggedCount; }
    int missing() const { return missingCount; }

private:
    enum class State : std::uint8_t { Missing, Unanswered, Answered };
    struct Cell {
        double value = 0;
        State state = State::Missing;
        bool hasValue = false;  // an answer the store kept no number for is shown blank
        std::uint8_t flags = 0; // records::ValueFlag
    };
    struct Pending {
        int row;
        int column;
        Cell cell;
    };

    int rowOf(const QString& key, const std::function<QString()>& label);
    void dropPending();

    // While building: rows and columns in the order first met, and the cells given.
    QHash<QString, int> rowIds;
    QStringList rowKeys;
    QStringList pendingLabels;
    QMap<QPair<int, QString>, int> columnIds;
    QStringList pendingHeaders;
    std::vector<Pending> pending;

    // The table: rows and columns sorted by their keys.
    QStringList rowLabels;
    QStringList headers;
    std::vector<Cell> cells; // row by row
    int valueCount = 0;
    int unansweredCount = 0;
    int flaggedCount = 0;
    int missingCount = 0;
};

} // namespace flowview
