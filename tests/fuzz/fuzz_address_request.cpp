// libFuzzer entry for address request; the check itself lives in address_request_check.h.
#include "fuzz/address_request_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = fuzzcheck::checkAddressRequest(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "address_request: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
