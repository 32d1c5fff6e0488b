// libFuzzer entry for tls filter; the check itself lives in tls_filter_check.h.
#include "fuzz/tls_filter_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = fuzzcheck::checkTlsFilter(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "tls_filter: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
