#pragma once

#include "flowview/statement/month_statement.h"

#include <QString>

namespace statement {

// Writes the statement as a PDF (A4 landscape) to `path`, whole or not at all. False and an
// English `error` when it could not be written. Needs a QGuiApplication (no display).
bool writePdf(const MonthStatement& statement, const QString& path, QString* error);

} // namespace statement
