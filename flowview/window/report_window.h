#pragma once

#include "flowview/report/report_block.h"

#include <QHash>
#include <QMainWindow>

class QCheckBox;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

namespace flowview {

class BlockChartView;

// The viewer's window: the reports found (by meter, kind and period), the chosen block as a
// table and a plot, and the messages about files that did not read cleanly.
class ReportWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit ReportWindow(QWidget* parent = nullptr);

    // Opens files and folders (their report files); a file opened again replaces its blocks.
    void openPaths(const QStringList& paths);
    // Shows the block of that row of the list (in the list's order), -1 for none.
    void chooseReport(int listRow);
    const QList<ReportBlock>& blocks() const { return blocks_; }
    // The blocks selected in the list, in the list's order.
    QList<const ReportBlock*> selectedBlocks() const;
    // The blocks the table and the plot show: the current one, or with it the selected blocks
    // of its meter and kind, in the order of their periods.
    QList<const ReportBlock*> shownBlocks() const;
    // Writes the blocks to a regular file (never over a report file, a device, a FIFO or a
    // folder: see checkCsvOutput); on failure problem says why, in the window's language.
    bool exportCsv(const QString& path, const QList<const ReportBlock*>& chosen,
                   QString* problem = nullptr);

    QTreeWidget* reportList() const { return list_; }
    QTableWidget* blockTable() const { return table_; }
    QTableWidget* summaryTable() const { return summary_; }
    BlockChartView* chartView() const { return chart_; }
    QPlainTextEdit* messageLog() const { return log_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void openFilesDialog();
    void openFolderDialog();
    void exportDialog();
    void savePlotDialog();
    void showCurrent();
    void showSelection();
    const ReportBlock* currentBlock() const;
    void refreshList();
    int firstPlottedRow() const;
    void updateStatus();

    QList<ReportBlock> blocks_;
    QHash<QString, QString> nodeNames_; // serial → node, from the default readings store
    int problems_ = 0;
    QTreeWidget* list_ = nullptr;
    QTableWidget* table_ = nullptr;
    QTableWidget* summary_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    BlockChartView* chart_ = nullptr;
    QList<QCheckBox*> channels_;
    QCheckBox* separateAxes_ = nullptr;
    // What the table and the plot show now: a click that changes both the current item and
    // the selection fills them once.
    QList<const ReportBlock*> shown_;
    QPlainTextEdit* log_ = nullptr;
    QString lastFolder_;
};

} // namespace flowview
