/*
 * Prints the statement's rich-text document through a QPdfWriter into a QSaveFile, which replaces
 * the target only on commit.
 */
#include "flowview/statement/statement_pdf.h"

#include "flowview/statement/statement_document.h"
#include "flowview/statement/statement_texts.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace statement {

bool writePdf(const MonthStatement& statement, const QString& path, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    {
        // The block ends the writer and the document before commit, so nothing that refers to the
        // file outlives its closing.
        QPdfWriter writer(&file);
        writer.setTitle(titleText(statement.month));
        writer.setCreator(QStringLiteral("flowview"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        QTextDocument document;
        fillDocument(document, statement);
        document.print(&writer);
    }
    // Errors met while writing surface here too, and the old file at the path then stays.
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace statement
