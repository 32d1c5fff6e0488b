// Replays the fuzz targets' seed inputs and every saved crash input through the same checks the
// fuzzers run, so a fault once found stays covered by the plain suite.
#include "fuzz/capabilities_check.h"
#include "fuzz/message_encoder_check.h"
#include "fuzz/reply_reader_check.h"
#include "fuzz/address_request_check.h"
#include "fuzz/server_address_check.h"
#include "fuzz/tls_filter_check.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Check = std::string (*)(const std::uint8_t*, std::size_t);

std::vector<fs::path> savedInputs(const std::string& target)
{
    std::vector<fs::path> files;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(test_paths::source("").toStdString()) / "tests" / "fuzz" / folder / target;
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void replay(const std::string& target, Check check)
{
    const std::vector<fs::path> files = savedInputs(target);
    ASSERT_FALSE(files.empty()) << "no saved inputs for " << target;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << file.string();
    }
}

} // namespace

TEST(FuzzReplay, ReplyReaderInputs)
{
    replay("reply_reader", fuzzcheck::checkReplyReader);
}

TEST(FuzzReplay, MessageEncoderInputs)
{
    replay("message_encoder", fuzzcheck::checkMessageEncoder);
}

TEST(FuzzReplay, CapabilitiesInputs)
{
    replay("capabilities", fuzzcheck::checkCapabilities);
}

TEST(FuzzReplay, ServerAddressInputs)
{
    replay("server_address", fuzzcheck::checkServerAddress);
}

TEST(FuzzReplay, AddressRequestInputs)
{
    replay("address_request", fuzzcheck::checkAddressRequest);
}

TEST(FuzzReplay, TlsFilterInputs)
{
    replay("tls_filter", fuzzcheck::checkTlsFilter);
}
