#pragma once

#include <QStringList>

namespace meterlink {

struct Link;

// The diagnostic dump of the last reply ("view_read"): the twelve first reply bytes, then the
// expected length, the receive word, the value field as a float, the last receive result and
// the last reply sum.
QStringList replyDumpLines(const Link& link);

} // namespace meterlink
