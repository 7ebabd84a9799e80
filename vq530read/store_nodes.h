#pragma once

#include "store/store_location.h"
#include "vq530read/node_list.h"

#include <optional>

namespace vq530read {

// The nodes of the readings store's node table (--store-nodes): every node a reader or the
// window has called, each name and phone entry once, under the lowest number it was called
// under. A host:port entry is a meter read over TCP. Nothing, and one English line in
// `problem`, when the store cannot be opened or knows no nodes.
std::optional<NodeList> nodesFromStore(const store::StoreLocation& location, QString* problem);

} // namespace vq530read
