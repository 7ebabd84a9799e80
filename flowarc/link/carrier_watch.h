#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace meterlink {

// Looks for the PC modem's "NO CARRIER" result in the bytes a call's exchanges receive: the far
// end has hung up and the modem is back in command mode, where it would answer our frames with
// their own echo. Only the word form counts, since the numeric form ("3" CR) can just as well be
// the last two bytes of a meter's reply. The bytes come in reads of any size, so a text split
// over several reads is still seen; once seen, it stays seen until reset.
class CarrierWatch {
public:
    // Returns whether the carrier has been lost, these bytes included.
    bool feed(std::span<const std::uint8_t> bytes);
    bool carrierLost() const { return lost; }
    // A new call: nothing seen yet.
    void reset();

private:
    std::string tail; // the last bytes fed, as many as a text split over reads needs
    bool lost = false;
};

} // namespace meterlink
