/*
 * Turns the rows of a frame trace into a read-only table with a count in the status bar. A trace
 * comes in through openTrace, which reads the file and hands its rows to showRows, or straight
 * into showRows when it was read elsewhere. Each call of showRows rebuilds the table, the count of
 * bad lines and the visibility of the node column, so nothing carries over from the trace before.
 * The free functions give the wording of the cells and touch no window state.
 */
#include "flowview/window/trace_window.h"

#include <QBrush>
#include <QColor>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QStatusBar>
#include <QTableWidget>
#include <algorithm>
#include <climits>

namespace flowview {
namespace {

// The order must match the header labels set in the constructor; ColumnCount stays last because it
// sizes both the table and each row's cells.
enum TraceColumn {
    TimeColumn,
    NodeColumn,
    DirectionColumn,
    OperationColumn,
    RequestColumn,
    TryColumn,
    OutcomeColumn,
    DataColumn,
    ColumnCount
};

QString numberText(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QString();
}

} // namespace

// A direction other than tx or rx is shown as it stands. A modem row gets a suffix, so tx with
// kind modem reads "передача (модем)".
QString traceDirectionText(const TraceRow& row) {
    QString text = row.dir == u"tx"   ? QStringLiteral("передача")
                   : row.dir == u"rx" ? QStringLiteral("приём")
                                      : row.dir;
    if (row.kind == u"modem")
        text += QStringLiteral(" (модем)");
    return text;
}

QString traceOutcomeText(const QString& outcome) {
    static const QHash<QString, QString> texts = {
        {QStringLiteral("ok"), QStringLiteral("ответ")},
        {QStringLiteral("timeout"), QStringLiteral("нет ответа")},
        {QStringLiteral("short"), QStringLiteral("неполный ответ")},
        {QStringLiteral("checksum"), QStringLiteral("ошибка контрольной суммы")},
        {QStringLiteral("echo"), QStringLiteral("эхо запроса")},
        {QStringLiteral("dropped"), QStringLiteral("связь разорвана")},
        {QStringLiteral("stopped"), QStringLiteral("остановлено")},
        {QStringLiteral("stale"), QStringLiteral("остаток на линии")},
    };
    // An outcome without a translation falls back to its own code, so a new one still shows up in
    // the table.
    return texts.value(outcome, outcome);
}

QString traceProblemTitle(TraceProblem problem) {
    switch (problem) {
    case TraceProblem::None:
        return {};
    case TraceProblem::NotJson:
        return QStringLiteral("строка не в формате JSON");
    case TraceProblem::NotObject:
        return QStringLiteral("строка не объект JSON");
    case TraceProblem::MissingFields:
        return QStringLiteral("нет полей dir и kind");
    case TraceProblem::BadField:
        return QStringLiteral("поле неверного типа");
    case TraceProblem::TooLong:
        return QStringLiteral("слишком длинная строка");
    }
    // Reached only by a value outside the enumerators; the switch has no default, which lets a
    // compiler warn when a new problem has no title.
    return {};
}

TraceWindow::TraceWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Обмен с прибором"));
    resize(1100, 700);
    // Created without a parent; setCentralWidget below hands its ownership to the window.
    table_ = new QTableWidget(0, ColumnCount);
    table_->setObjectName(QStringLiteral("traceTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Узел"),
                                       QStringLiteral("Направление"), QStringLiteral("Операция"),
                                       QStringLiteral("Запрос"), QStringLiteral("Попытка"),
                                       QStringLiteral("Исход"), QStringLiteral("Байты / текст")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    setCentralWidget(table_);
}

// The title changes before the read, so after a failure it names the file that could not be read,
// above an empty table.
bool TraceWindow::openTrace(const QString& path) {
    setWindowTitle(QStringLiteral("Обмен с прибором — ") + QFileInfo(path).fileName());
    MessageText problem;
    const QList<TraceRow> rows = readTraceFile(path, &problem);
    if (!problem.english.isEmpty()) {
        // Must come before the message: showRows writes its own counts to the status bar and would
        // overwrite the reason.
        showRows({});
        statusBar()->showMessage(QStringLiteral("Файл не прочитан: ") + problem.russian);
        return false;
    }
    showRows(rows);
    return true;
}

void TraceWindow::showRows(const QList<TraceRow>& rows) {
    // Going through zero rows drops the old items before the new size is set.
    table_->setRowCount(0);
    // The table counts rows in an int, so a longer list is cut at INT_MAX instead of overflowing
    // in the cast.
    table_->setRowCount(static_cast<int>(std::min<qsizetype>(rows.size(), INT_MAX)));
    badLines_ = 0;
    bool anyNode = false;
    const QBrush badBackground(QColor(255, 224, 224));
    const QBrush failedTry(QColor(255, 244, 214));
    for (int r = 0; r < table_->rowCount(); ++r) {
        const TraceRow& row = rows[r];
        // Starts as ColumnCount empty strings, so columns a branch leaves unset stay blank.
        QStringList cells(ColumnCount);
        if (row.problem != TraceProblem::None) {
            ++badLines_;
            cells[TimeColumn] = QStringLiteral("строка %1").arg(row.line);
            cells[OutcomeColumn] = traceProblemTitle(row.problem);
            cells[DataColumn] = row.raw;
        } else {
            anyNode = anyNode || !row.node.isEmpty();
            cells[TimeColumn] = row.time;
            cells[NodeColumn] = row.node;
            cells[DirectionColumn] = traceDirectionText(row);
            cells[OperationColumn] = row.op;
            cells[RequestColumn] = numberText(row.request);
            cells[TryColumn] = numberText(row.tryNumber);
            cells[OutcomeColumn] = traceOutcomeText(row.outcome);
            cells[DataColumn] = row.kind == u"modem" ? row.text : row.hex;
        }
        // An empty outcome is not a failure, and neither is stale; any other code except ok is,
        // including one without a translation.
        const bool failed = row.problem == TraceProblem::None && !row.outcome.isEmpty() &&
                            row.outcome != u"ok" && row.outcome != u"stale";
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (row.problem != TraceProblem::None)
                item->setBackground(badBackground);
            else if (failed)
                item->setBackground(failedTry);
            table_->setItem(r, c, item);
        }
    }
    // Decided anew for each trace from its good rows, so the column returns once some row names a
    // node.
    table_->setColumnHidden(NodeColumn, !anyNode);
    table_->resizeColumnsToContents();
    // Ten rows with two bad lines read as 8 records and 2 bad lines.
    statusBar()->showMessage(QStringLiteral("Записей: %1, ошибочных строк: %2")
                                 .arg(table_->rowCount() - badLines_)
                                 .arg(badLines_));
}

} // namespace flowview
