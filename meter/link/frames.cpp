/*
 * Builds request frames and reads the value field of replies. The signed and float readers
 * reinterpret the bits that replyUnsigned() assembles, so byte order is handled in one place.
 */
#include "meter/link/frames.h"

#include <bit>
#include <cstring>

namespace meterlink {

std::uint8_t frameSum(std::span<const std::uint8_t, frameLength> frame) {
    // Byte 9 is left out, so the result does not depend on the checksum already stored.
    unsigned sum = frame[10];
    for (std::size_t i = 0; i < checksumOffset; ++i)
        sum += frame[i];
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

void buildRequestFrame(std::span<std::uint8_t, frameLength> frame, const RequestArgs& args) {
    frame[0] = frameStart;
    frame[1] = args.address;
    frame[2] = args.command;
    frame[3] = args.byte3;
    frame[4] = args.byte4;
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
    for (std::size_t i = 0; i < 4; ++i)
        frame[valueOffset + i] = static_cast<std::uint8_t>((args.value32 >> (8 * i)) & 0xFFu);
    frame[10] = frameEnd;
    // Must come last, as it sums the bytes set above.
    frame[checksumOffset] = frameSum(frame);
}

std::uint32_t replyUnsigned(std::span<const std::uint8_t, frameLength> reply) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(reply[valueOffset + i]) << (8 * i);
    return value;
}

std::int32_t replySigned(std::span<const std::uint8_t, frameLength> reply) {
    return std::bit_cast<std::int32_t>(replyUnsigned(reply));
}

float replyFloat(std::span<const std::uint8_t, frameLength> reply) {
    return std::bit_cast<float>(replyUnsigned(reply));
}

} // namespace meterlink
