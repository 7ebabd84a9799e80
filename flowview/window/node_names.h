#pragma once

#include "store/store_location.h"

#include <QHash>
#include <QString>

// The names of the nodes the meters stand behind, for the list of report blocks. A report file
// names only its meter's serial (its stamp is serial, 'D' and the date), and the node file
// knows nodes by their number and phone, never by the meter behind them: only a readings store
// ties a serial to a node, through the reads that called it.
namespace flowview {

// Serial → the name of the node the meter was last read through, from the store at
// `location` opened only to read. Empty when there is no store there or it cannot be read:
// the names are a help, never a condition of viewing reports. A meter read only on a direct
// line has no name.
QHash<QString, QString> storedNodeNames(const store::StoreLocation& location);

// "812 — Котельная", or the serial alone when its node is not known.
QString meterWithNode(const QString& serial, const QHash<QString, QString>& names);

} // namespace flowview
