// libFuzzer entry for the EHLO capability parser behind the reply reader; the check itself lives in
// capabilities_check.h.
#include "fuzz/capabilities_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = fuzzcheck::checkCapabilities(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "capabilities: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
