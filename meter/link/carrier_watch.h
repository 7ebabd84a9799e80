#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace meterlink {

// Watches whether a call's carrier stands, from the bytes its exchanges receive (the PC modem's
// result lines in word form among the meter's replies).
//
// Until the modem has said CONNECT, a refusal of the dial as a line of its own ("\r\nBUSY\r",
// NO ANSWER, NO DIALTONE, ERROR, NO CARRIER) means the call never came up. Once connected,
// only NO CARRIER counts: the far end has hung up and the modem is back in command mode, where
// it would answer our frames with their own echo. The numeric results ("3" CR) never count,
// since they can just as well be the last bytes of a meter's reply, and neither do the short
// refusal words after CONNECT, which a meter's four-byte value could spell. The bytes come in
// reads of any size, so a text split over several reads is still seen; once the carrier is
// lost, it stays lost until reset.
class CarrierWatch {
public:
    enum class Phase {
        Dialling,  // the dial's answer is still to come
        Connected, // the call stands (its CONNECT was read elsewhere)
    };
    explicit CarrierWatch(Phase phase = Phase::Dialling) { reset(phase); }

    // Returns whether the carrier has been lost, these bytes included.
    bool feed(std::span<const std::uint8_t> bytes);
    // Our side ends the call: whatever the modem answers, the carrier counts as lost from now.
    void endedHere() { lost = true; }
    bool carrierLost() const { return lost; }
    bool connected() const { return connectSeen; }
    // A new call: nothing seen yet.
    void reset(Phase phase = Phase::Dialling);

private:
    std::string tail; // the last bytes fed, as many as a text split over reads needs
    bool connectSeen = false;
    bool lost = false;
};

} // namespace meterlink
