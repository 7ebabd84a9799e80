#pragma once

#include "flowview/statement/month_statement.h"

#include <QStringList>

// The monthly statement without a store, from the report files that flowarc and vq530read
// write: the month's record of the monthly reports, the integrators at the end of a day of
// the hourly and daily reports. Files name no node and tell an unanswered value only by a
// counter's fill, so their statement has one node per meter, named by none, and flags only
// what the files show: missing records, the counters' fill, values that are no number, hours
// above the period's, volumes that disagree.
namespace statement {

// The statement of `month` from the files and folders in `paths`. The files' problems go to
// `problems` as "file:line: text"; nothing and an English `error` when no file holds a record
// of the month.
std::optional<MonthStatement> statementOfReports(const QDate& month, const QStringList& paths,
                                                 QStringList* problems, QString* error);

} // namespace statement
