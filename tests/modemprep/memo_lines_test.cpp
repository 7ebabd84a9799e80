/*
 * Checks that adding text to a memo turns CR LF and lone CR into single breaks, starts on a fresh
 * line and closes the entry with a break of its own.
 */
#include "modemprep/memo_lines.h"
#include "support.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

TEST(MemoLines, EachLineEndsWithABreakAndKeepsItsOwnBreaks) {
    struct Case {
        const char* name;
        QString before;
        QString added;
        QString after;
    };
    // "0\r" becomes "0\n\n": one break from the CR, one ending the entry.
    const Case cases[] = {
        {"empty line into an empty memo", "", "", "\n"},
        {"after an empty line", "\n", "AT", "\nAT\n"},
        {"modem answer with CR LF and a lone CR", "AT\n", "AT\r\r\nOK\r\n", "AT\nAT\n\nOK\n\n"},
        {"answer ending in a lone CR", "", "0\r", "0\n\n"},
        {"after a typed line without a break", "typed", "OK", "typed\nOK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit memo;
        memo.setPlainText(c.before);
        modemprep::addMemoLine(memo, c.added);
        EXPECT_EQ(memo.toPlainText(), c.after);
        EXPECT_TRUE(memo.textCursor().atEnd());
    }
}

} // namespace
