#pragma once

#include <cstddef>
#include <cstdint>

namespace flowview {

// Runs any bytes through the parser and the CSV export, and through the frame trace's reader
// and its CSV, as a fuzzer's entry point calls it.
// Returns the number of blocks found.
int parseReportBytes(const std::uint8_t* data, std::size_t size);

} // namespace flowview
