#pragma once

#include "flowview/statement/month_statement.h"
#include "store/store_reader.h"

#include <QColor>
#include <QDate>
#include <QMainWindow>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QTableView;
class QTreeWidget;

namespace store {
class ReadingsStore;
}

namespace flowview {

class StoreTableModel;

// A readings store in the viewer: its nodes and meters with their last read, and the values
// of the chosen meter for the chosen kind and days as a table (a row per period, a column per
// channel and quantity); a value the meter did not answer is marked.
class StoreWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit StoreWindow(QWidget* parent = nullptr);
    ~StoreWindow() override;

    // Opens a store (a postgresql:// URL or an SQLite file); on failure the status bar, and
    // `problem`, say why, and the store shown before stays.
    bool openStore(const QString& url, QString* problem = nullptr);
    // Asks for a store's file or URL and opens it; false when the user cancelled.
    bool openStoreDialog();
    // Shows the meter of that row of the list, -1 for none.
    void chooseMeter(int row);
    // "hour", "day", "month" or "day-end"; the periods starting from `from` to `to`'s end.
    void setPeriod(const QString& kind, const QDate& from, const QDate& to);

    // The statement of a month for the chosen meter's node, or for every node when "Все узлы"
    // is ticked or no meter is chosen; nothing and `problem` (Russian) when it cannot be made.
    std::optional<statement::MonthStatement> monthStatement(const QDate& month,
                                                            QString* problem) const;
    // Asks for a month and shows its statement in a print preview; false when cancelled or
    // the statement could not be made (the status bar says why).
    bool statementDialog();

    // All nodes at once: a row per meter and period instead of one meter's periods.
    void showAllNodes(bool all);

    QTreeWidget* meterList() const { return list_; }
    QTableView* valueTable() const { return table_; }
    const QList<store::MeterSummary>& meters() const { return meters_; }

private:
    void buildMenus();
    void showValues();

    std::unique_ptr<store::ReadingsStore> store_;
    QList<store::MeterSummary> meters_;
    QTreeWidget* list_ = nullptr;
    QComboBox* kind_ = nullptr;
    QCheckBox* allNodes_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QTableView* table_ = nullptr;
    StoreTableModel* values_ = nullptr;
};

// The background of a value the meter did not answer, in the list and the table.
QColor unansweredColour();
// "нет ответа прибора": the tooltip of a value the meter did not answer.
QString unansweredText();
// "нет данных в хранилище": the tooltip of a period the store holds nothing for.
QString missingText();
// The period starts of a kind from the first day to the end of the last, as the store keeps
// them: every hour, day (or day's end) or month.
QStringList expectedPeriods(const QString& kind, const QDate& from, const QDate& to);

} // namespace flowview
