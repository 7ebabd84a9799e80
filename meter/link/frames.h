#pragma once

#include <array>
#include <cstdint>
#include <span>

// The meter's fixed 11-byte frames. A request is "#", device address, command, two argument
// bytes, a 32-bit little-endian argument, the checksum and CR; a reply carries a byte value at
// offset 3 and a 32-bit value field at offsets 5 to 8. The checksum (offset 9) is the 8-bit sum
// of the ten other bytes, in both directions, and is the only test a reply has to pass.
namespace meterlink {

constexpr std::size_t frameLength = 11;
constexpr std::uint8_t frameStart = 0x23;
constexpr std::uint8_t frameEnd = 0x0D;
constexpr std::size_t checksumOffset = 9;
constexpr std::size_t valueOffset = 5;
constexpr std::size_t byteValueOffset = 3;

// Sum of bytes 0 to 8 and byte 10.
std::uint8_t frameSum(std::span<const std::uint8_t, frameLength> frame);

struct RequestArgs {
    std::uint8_t address = 0;
    std::uint8_t command = 0;
    std::uint8_t byte3 = 0;
    std::uint8_t byte4 = 0;
    std::uint32_t value32 = 0;
};
void buildRequestFrame(std::span<std::uint8_t, frameLength> frame, const RequestArgs& args);

// The value field read as the request kind wants it. memcpy-based: any bit pattern is valid.
std::uint32_t replyUnsigned(std::span<const std::uint8_t, frameLength> reply);
std::int32_t replySigned(std::span<const std::uint8_t, frameLength> reply);
float replyFloat(std::span<const std::uint8_t, frameLength> reply);
inline std::uint8_t replyByte(std::span<const std::uint8_t, frameLength> reply) {
    return reply[byteValueOffset];
}

} // namespace meterlink
