#pragma once

#include <QString>

class QPlainTextEdit;

namespace modemprep {

// Adds a line at the end of a memo the way a Windows memo does: the text followed by a line
// break, so that an empty text still shows as a line of its own and line breaks inside the
// text stay. A last line typed by the user without a break is ended first. The memo scrolls
// to the new line.
void addMemoLine(QPlainTextEdit& memo, const QString& line);

} // namespace modemprep
