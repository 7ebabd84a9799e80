#pragma once

#include <QString>

// Opening a report file the window has written: its folder in the desktop's file manager, or
// the report itself in flowview.
namespace flowarc {

// flowview on PATH, else the one beside this program (the same bin folder); empty when there
// is none.
QString viewerProgram();

// Both return false when nothing could be started; the window then says so.
bool openFolderOf(const QString& reportPath);
bool openInViewer(const QString& reportPath);

} // namespace flowarc
