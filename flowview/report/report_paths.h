#pragma once

#include "flowview/report/report_parser.h"

#include <QStringList>

namespace flowview {

// The report files below a folder (any depth, symbolic links to folders not followed, hidden
// entries left out), by their suffix, sorted by path. An entry with a report's name that is
// no regular file (a FIFO, a device, a broken link) or a folder that cannot be read gives a
// message and is left out; a file that cannot be read is listed, so that opening it names
// the cause; an empty one is left out without a word (a connection's file no report went into).
QStringList reportFilesIn(const QString& folder, const MessageSink& onMessage);
// Files as given and folders expanded to their report files. A path that does not exist or is
// no regular file or folder (a FIFO, a device, a socket) gives a message and is left out,
// before anything opens it.
QStringList expandReportPaths(const QStringList& paths, const MessageSink& onMessage);

} // namespace flowview
