#include "meter/link/carrier_watch.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace meterlink {
namespace {

constexpr std::string_view noCarrier = "NO CARRIER";
constexpr std::string_view connect = "CONNECT";
// The dial's final answers that leave the modem in command mode, as lines of their own.
constexpr std::array<std::string_view, 5> refusals = {"NO CARRIER", "BUSY", "NO ANSWER",
                                                      "NO DIALTONE", "ERROR"};
// A refusal line with its line ends: "\r\n" or "\n" before it, "\r" after it.
constexpr std::size_t longestText = 1 + 11 + 1;

bool holdsRefusalLine(std::string_view bytes) {
    return std::any_of(refusals.begin(), refusals.end(), [&](std::string_view words) {
        for (auto at = bytes.find(words); at != std::string_view::npos;
             at = bytes.find(words, at + 1)) {
            const std::size_t end = at + words.size();
            if (at > 0 && bytes[at - 1] == '\n' && end < bytes.size() && bytes[end] == '\r')
                return true;
        }
        return false;
    });
}

} // namespace

bool CarrierWatch::feed(std::span<const std::uint8_t> bytes) {
    if (lost || bytes.empty())
        return lost;
    tail.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!connectSeen) {
        const std::size_t at = tail.find(connect);
        lost = holdsRefusalLine(std::string_view(tail).substr(0, at));
        if (!lost && at != std::string::npos) {
            connectSeen = true;
            tail.erase(0, at + connect.size());
        }
    }
    lost = lost || tail.find(noCarrier) != std::string::npos;
    // A text begun in these bytes ends in a later read: its start is enough to keep.
    const std::size_t keep = longestText - 1;
    if (tail.size() > keep)
        tail.erase(0, tail.size() - keep);
    return lost;
}

void CarrierWatch::reset(Phase phase) {
    tail.clear();
    connectSeen = phase == Phase::Connected;
    lost = false;
}

} // namespace meterlink
