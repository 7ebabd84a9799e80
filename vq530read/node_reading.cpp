#include "vq530read/node_reading.h"

namespace vq530read {

QString targetLabel(const ReadTarget& target) {
    if (target.node == 0)
        return QStringLiteral("meter");
    // The name comes from a user's file and goes to a terminal or the journal: no control
    // character of it gets there.
    QString name = target.name;
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return name.isEmpty() ? QStringLiteral("node %1").arg(target.node)
                          : QStringLiteral("node %1 (%2)").arg(target.node).arg(name);
}

} // namespace vq530read
