// A whole .xlsx file of arbitrary bytes: the zip container, the package's parts
// and the first worksheet, a few writes, saving, and opening what we saved.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xlsx_roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xlsx_fuzz::RoundTrip(std::vector<std::uint8_t>(data, data + size));
    return 0;
}
