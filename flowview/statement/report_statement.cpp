#include "flowview/statement/report_statement.h"

#include "flowview/report/report_parser.h"
#include "flowview/report/report_paths.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace statement {

namespace {

// The cells of a monthly row and the lines of an integrator block: V1 to V4, B1 to B4, Tc.
constexpr int volumeCount = 4;
constexpr int valueCount = 9;

store::ReadingRow rowOf(const QString& serial, const QString& kind, const QString& start,
                        const QString& end, int index, const flowview::Cell& cell) {
    store::ReadingRow row;
    row.serial = serial;
    row.kind = kind;
    row.periodStart = start;
    row.periodEnd = end;
    row.channel = index < volumeCount ? index + 1 : index == valueCount - 1 ? 0 : index - 3;
    row.quantity = index < volumeCount       ? QStringLiteral("V")
                   : index == valueCount - 1 ? QStringLiteral("Tc")
                                             : QStringLiteral("B");
    // Only a counter's fill tells an unanswered value in a file; what is no number is flagged
    // as such.
    row.answered = !cell.unanswered;
    if (cell.isNumber() && !std::isnan(cell.value))
        row.value = cell.value;
    return row;
}

} // namespace

std::optional<MonthStatement> statementOfReports(const QDate& month, const QStringList& paths,
                                                 QStringList* problems, QString* error) {
    const auto onMessage = [&](const flowview::ParseMessage& message) {
        problems->append(message.toString());
    };
    QList<store::ReadingRow> rows;
    QHash<QString, double> reportingDays;
    const auto onBlock = [&](flowview::ReportBlock&& block) {
        if (block.serial.isEmpty())
            return;
        if (block.kind == flowview::ReportKind::Monthly && block.period == month) {
            for (const flowview::ReportRow& record : block.rows) {
                bool dayOk = false;
                const int day = record.label.toInt(&dayOk);
                if (dayOk)
                    reportingDays.insert(block.serial, day);
                for (int i = 0; i < valueCount && i < record.cells.size(); ++i)
                    rows.append(rowOf(block.serial, QStringLiteral("month"), store::dayStart(month),
                                      store::dayStart(month.addMonths(1)), i, record.cells[i]));
            }
        }
        for (const flowview::ReportSection& section : block.sections) {
            if (section.kind != flowview::SectionKind::Totals || section.lines.size() < valueCount)
                continue;
            const QString time = flowview::isoWallClock(section.time);
            for (int i = 0; i < valueCount; ++i)
                rows.append(rowOf(block.serial, QStringLiteral("day-end"), time, time, i,
                                  section.lines[i].cell));
        }
    };
    for (const QString& file : flowview::expandReportPaths(paths, onMessage))
        flowview::parseReportFile(file, onBlock, onMessage);
    // Of two reads of one record, the later file's stands (the rows keep the files' order);
    // an unanswered value never stands over an answer, whichever read came later.
    std::stable_partition(rows.begin(), rows.end(),
                          [](const store::ReadingRow& row) { return !row.answered; });
    auto built = statementOfRows(
        month, {}, rows,
        [&](const QString& serial, QString*) -> std::optional<double> {
            const auto it = reportingDays.constFind(serial);
            if (it == reportingDays.constEnd())
                return std::nullopt;
            return it.value();
        },
        error);
    if (!built) {
        *error = QStringLiteral("the report files hold ") + *error;
        return built;
    }
    for (NodeStatement& node : built->nodes) {
        node.node = QStringLiteral("по файлам отчетов");
        node.source = Source::ReportFiles;
    }
    return built;
}

} // namespace statement
