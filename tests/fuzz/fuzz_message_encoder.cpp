// libFuzzer entry for the message encoder; the check itself lives in message_encoder_check.h.
#include "fuzz/message_encoder_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = fuzzcheck::checkMessageEncoder(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "message encoder: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
