#include "modemprep/memo_lines.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

namespace modemprep {

void addMemoLine(QPlainTextEdit& memo, const QString& line) {
    QTextDocument* document = memo.document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // An unended last line is the only case where the end is not at the start of a block.
    if (!cursor.atBlockStart())
        cursor.insertBlock();
    cursor.insertText(line);
    // A break of its own: a CR that ends the text must not pair up with it into one break.
    cursor.insertBlock();
    memo.setTextCursor(cursor);
    memo.ensureCursorVisible();
}

} // namespace modemprep
