#pragma once

#include "vq530read/read_plan.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vq530read {

// The nodes of a node list (--node-list): a CSV file in UTF-8 with the header row
// "name,phone,address,group" (columns in any order; name and phone required), one node a row,
// any number of rows. Node n is the n-th row under the header (blank lines are no rows).
// `phone` is the modem's whole dial command ("ATD+79001234567") or a number, which is dialled
// as "ATD" and the number, or a meter's host:port ("10.0.0.5:4001", "[fd00::5]:4001"), which is
// connected to over TCP without the modem; an empty `address` is the line's --address; `group` is
// kept for later and unused. Fields may be quoted, with "" for a quote inside; a quoted field does
// not span lines.
//
// A row that cannot be used still becomes its node, with its `fault` naming the file, the line
// and why ("nodes.csv line 4: no phone"): the run names it and goes on with the others.
struct NodeList {
    QList<ReadTarget> targets;
};

// The node list from its bytes; `fileName` names it in the faults. Nothing and one English
// line in `problem` when the list has no header row or no rows.
std::optional<NodeList> nodeListFromBytes(const QByteArray& bytes, const QString& fileName,
                                          QString* problem);

// Reads the node list at `path`. Nothing and one English line in `problem` when the file
// cannot be read (missing, not a regular file, larger than 16 MiB) or nodeListFromBytes()
// refuses it.
std::optional<NodeList> loadNodeList(const QString& path, QString* problem);

} // namespace vq530read
