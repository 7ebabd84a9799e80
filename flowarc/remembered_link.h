#pragma once

#include <cstdint>
#include <optional>

// The line speed, device address and COM port of the last connection whose start the meter
// answered, kept between runs in the user's configuration folder:
// $XDG_CONFIG_HOME/vq530/flowarc.conf (~/.config/vq530/flowarc.conf), keys "speed" (baud),
// "address" and "port". Beside modemprep's modemprep.conf.
namespace flowarc {

struct LinkChoice {
    std::uint32_t baud = 0;
    std::uint8_t address = 0;
    std::uint8_t port = 0;
};

// What was stored, each value only when it is one the window's lists offer (a speed of the
// speed list, an address 0 to 255, a port 1 to 9); a missing or unusable value is left out.
struct RememberedLinkChoice {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> address;
    std::optional<std::uint8_t> port;
};
RememberedLinkChoice rememberedLinkChoice();

// A folder that cannot be written costs only the remembering: no error is raised.
void rememberLinkChoice(const LinkChoice& choice);

} // namespace flowarc
