#pragma once

#include "flowview/report/report_parser.h"

#include <QStringList>

namespace flowview {

// The report files below a folder (any depth), by their suffix, sorted by path.
QStringList reportFilesIn(const QString& folder);
// Files as given and folders expanded to their report files; a path that does not exist
// gives a message and is left out.
QStringList expandReportPaths(const QStringList& paths, const MessageSink& onMessage);

} // namespace flowview
