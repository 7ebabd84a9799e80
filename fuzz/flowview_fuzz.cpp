// The report viewer's parser and CSV export, with any bytes as a report file.

#include "flowview/report/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flowview::parseReportBytes(data, size);
    return 0;
}
