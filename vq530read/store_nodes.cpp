/*
 * Turns the store's node table into a list of read targets. Failing to open, failing to list and
 * an empty table each return nothing and put their own text in problem, which is written without a
 * null check and so must point to a string.
 */
#include "vq530read/store_nodes.h"

#include "store/readings_store.h"
#include "store/store_reader.h"
#include "vq530read/tcp_target.h"

namespace vq530read {

std::optional<NodeList> nodesFromStore(const store::StoreLocation& location, QString* problem) {
    QString error;
    const auto db = store::ReadingsStore::open(location, &error);
    if (!db) {
        *problem = error;
        return std::nullopt;
    }
    const auto nodes = store::listNodes(db->database(), &error);
    if (!nodes) {
        *problem = QStringLiteral("cannot read the nodes of the readings store %1: %2")
                       .arg(location.display(), error);
        return std::nullopt;
    }
    // An empty table is not a query error, so error has nothing to say here and the message is
    // worded separately.
    if (nodes->isEmpty()) {
        *problem =
            QStringLiteral("the readings store %1 knows no nodes yet").arg(location.display());
        return std::nullopt;
    }
    NodeList list;
    for (const store::StoredNode& node : *nodes) {
        ReadTarget target;
        target.node = node.number;
        target.name = node.name;
        if (looksLikeTcpAddress(node.phone)) {
            QString why;
            if (const auto tcp = parseTcpAddress(node.phone, &why)) {
                target.tcpHost = tcp->host;
                target.tcpPort = tcp->port;
            } else {
                target.fault = QStringLiteral("the readings store's node: ") + why;
            }
        } else {
            target.phone = node.phone;
        }
        list.targets << target;
    }
    return list;
}

} // namespace vq530read
