#pragma once

#include "flowview/report/trace_file.h"

#include <QMainWindow>

class QTableWidget;

namespace flowview {

// A frame trace as a table: one row per event of the line (time, direction, operation,
// request, try, outcome, bytes or the modem's text), a line that is no event as a row saying
// so. Nothing is written back.
class TraceWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit TraceWindow(QWidget* parent = nullptr);

    // Shows the trace in the file; false (and a message in the window) when it cannot be read.
    bool openTrace(const QString& path);
    // Shows rows read elsewhere.
    void showRows(const QList<TraceRow>& rows);

    QTableWidget* traceTable() const { return table_; }
    int badLines() const { return badLines_; }

private:
    QTableWidget* table_ = nullptr;
    int badLines_ = 0;
};

// The texts of the table, in the window's language.
QString traceDirectionText(const TraceRow& row);
QString traceOutcomeText(const QString& outcome);
QString traceProblemTitle(TraceProblem problem);

} // namespace flowview
