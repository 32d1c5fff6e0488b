// libFuzzer entry for the reply reader; the check itself lives in reply_reader_check.h.
#include "fuzz/reply_reader_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = fuzzcheck::checkReplyReader(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "reply reader: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
