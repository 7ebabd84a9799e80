#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

namespace meterlink {

// Tells a line that echoes our requests (a loopback plug, an adapter with echo, a modem back in
// command mode) from a meter that answers them. An echo passes the checksum, since the sum
// rule is the same both ways, so it is judged by what a meter's reply cannot be.
//
// A meter's reply may equal its request byte for byte: the clock set answers with the clock it
// was given, and a value of 0 comes back in the request's own bytes. So a single equal reply
// proves nothing, except where the request's argument can never come back as the answer: the
// archive requests (their argument is a DateCode) and the clock read (a clock at zero is no
// date). Otherwise the equal replies of a run of different requests decide: the six key
// parameters of a connection start all at 0 (no meter has serial number 0 and no channels), or
// thirteen requests over more than one command (no meter answers every current value with 0).
// Once the line is found echoing, every reply equal to its request is an echo, until reset.
class EchoWatch {
public:
    using Frame = std::span<const std::uint8_t, 11>;

    // Judges a reply that passed its checksum; returns whether it is an echo of `request`.
    bool isEcho(Frame request, Frame reply);
    bool echoing() const { return found; }
    // A new line or a new meter: nothing seen yet.
    void reset();

private:
    using RequestKey = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t>;
    std::vector<RequestKey> run; // different requests answered by their own bytes, in a row
    bool found = false;

    bool runDecides() const;
};

} // namespace meterlink
