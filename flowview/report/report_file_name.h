#pragma once

#include "flowview/report/report_block.h"

#include <optional>

namespace flowview {

// What the name of a report file tells: <serial>D<yyyy>_<mm>_<dd>_<hh>_<mi><suffix>, the
// suffix "_par.txt", "_chas.txt", "_sut.txt" or "_mes.txt" (any letter case).
struct ReportFileName {
    QString serial;
    QDateTime connectionTime;
    ReportKind kind = ReportKind::Hourly;
};

std::optional<ReportFileName> parseReportFileName(const QString& fileName);
// True for a name with one of the four suffixes, whatever stands before it.
bool hasReportSuffix(const QString& fileName);

} // namespace flowview
