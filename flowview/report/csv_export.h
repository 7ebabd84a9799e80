#pragma once

#include "flowview/report/report_block.h"

#include <QTextStream>

class QIODevice;

namespace flowview {

// The blocks of any kinds as one CSV table (UTF-8, LF, a header row): one row per table row
// of a report and one per integrator block. Times are ISO 8601 (2024-05-05T05:00:00 for an
// hour, 2024-05-05 for a day, 2024-05 for a month); numbers have a point, the decimals the
// report printed and the minus of a "-0.00"; NaN, the infinities and cells without a number are
// empty. Flow rates G in m3/h, volumes V in m3, hour counters B and Tc in hours. The last
// column, flags, names what the meter core finds wrong with a row's values as the reader's CSV
// names it ("hours-above-period", also for a B or Tc that is no number); a report file tells no
// more than that.
class CsvWriter {
public:
    explicit CsvWriter(QIODevice& out);

    void writeHeader();
    void writeBlock(const ReportBlock& block);
    // False once a write has failed (disk full, closed pipe).
    bool ok();

private:
    void writeRecord(const ReportBlock& block, const QString& record, const QString& time,
                     const QStringList& values, const QString& flags = {});

    QIODevice& device_;
    QTextStream out_;
};

QString csvNumber(const Cell& cell);
QString csvField(const QString& text);

} // namespace flowview
