#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads a fuzzer's bytes as a stream of values; past the end every value is zero.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::uint8_t byte() { return offset < size ? data[offset++] : 0; }

    template <class T> T value() {
        unsigned char bytes[sizeof(T)] = {};
        for (auto& b : bytes)
            b = byte();
        T result;
        std::memcpy(&result, bytes, sizeof(T));
        return result;
    }

    // Up to `count` of the bytes left; returns how many were copied.
    std::size_t take(std::uint8_t* out, std::size_t count) {
        std::size_t n = 0;
        while (n < count && offset < size)
            out[n++] = data[offset++];
        return n;
    }

    bool empty() const { return offset >= size; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset = 0;
};
