#pragma once

#include <QStringList>

namespace modemprep {

// The instructions shown beside the monitor, one entry per line.
QStringList helpTextLines();

} // namespace modemprep
