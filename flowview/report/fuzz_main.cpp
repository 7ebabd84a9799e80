// libFuzzer's entry point for the report parser; built only with -DVQ_FUZZ=ON and clang.
#include "flowview/report/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flowview::parseReportBytes(data, size);
    return 0;
}
