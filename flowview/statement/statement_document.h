#pragma once

#include "flowview/statement/month_statement.h"

#include <QString>

class QTextDocument;

// The statement as a rich-text document: what the PDF holds and what the window previews
// and prints.
namespace statement {

QString statementHtml(const MonthStatement& statement);
// Fills `document` with the statement, set for an A4 landscape page.
void fillDocument(QTextDocument& document, const MonthStatement& statement);

} // namespace statement
