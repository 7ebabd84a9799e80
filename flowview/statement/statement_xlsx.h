#pragma once

#include "flowview/statement/month_statement.h"

#include <QString>

namespace statement {

// Writes the statement as an XLSX workbook to `path`, whole or not at all: one sheet per node
// with its channels and a totals row, and for a group a last sheet of the nodes' totals. The
// totals are formulas over the cells above them. False and an English `error` on failure.
bool writeXlsx(const MonthStatement& statement, const QString& path, QString* error);

} // namespace statement
