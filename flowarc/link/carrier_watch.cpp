#include "flowarc/link/carrier_watch.h"

#include <string_view>

namespace meterlink {
namespace {

constexpr std::string_view noCarrier = "NO CARRIER";

} // namespace

bool CarrierWatch::feed(std::span<const std::uint8_t> bytes) {
    if (lost || bytes.empty())
        return lost;
    tail.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    lost = tail.find(noCarrier) != std::string::npos;
    // A text begun in these bytes ends in the next read at the latest: its start is enough.
    const std::size_t keep = noCarrier.size() - 1;
    if (tail.size() > keep)
        tail.erase(0, tail.size() - keep);
    return lost;
}

void CarrierWatch::reset() {
    tail.clear();
    lost = false;
}

} // namespace meterlink
