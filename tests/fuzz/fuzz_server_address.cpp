// libFuzzer entry for server address; the check itself lives in server_address_check.h.
#include "fuzz/server_address_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = fuzzcheck::checkServerAddress(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "server_address: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
