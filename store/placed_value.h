#pragma once

#include <QString>
#include <QVariant>

namespace store {

// An archive value as it is bound to its row.
struct PlacedValue {
    QString kind;
    QString periodStart;
    QString periodEnd;
    int channel = 0;
    QString quantity;
    QString unit;
    QVariant number; // null when it is not to be taken (not answered, not finite)
    bool answered = false;
    QString flags;
};

} // namespace store
