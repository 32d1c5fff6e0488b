// The transcript's received lines: as the server sent them, however the bytes were cut up on the way,
// with the line end left out and only the first bytes of a long line kept beside its real length.
#include "smtp/WireLineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Out
{
    std::string text;
    qsizetype length;
    bool operator==(const Out&) const = default;
};

void PrintTo(const Out& out, std::ostream* os)
{
    *os << ::testing::PrintToString(out.text) << "/" << out.length;
}

constexpr qsizetype kKept = 8;

// Feeds each chunk and collects the lines, then what was left without its end.
std::vector<Out> play(const std::vector<std::string>& chunks)
{
    WireLineSplitter splitter(kKept);
    std::vector<Out> out;
    for (const std::string& chunk : chunks) {
        for (const WireLineSplitter::Line& line : splitter.feed(chunk.data(), chunk.size())) {
            out.push_back({line.text.toStdString(), line.length});
        }
    }
    if (const auto line = splitter.takeUnfinished()) {
        out.push_back({"unfinished " + line->text.toStdString(), line->length});
    }
    EXPECT_FALSE(splitter.takeUnfinished().has_value()) << "taken once";
    return out;
}

TEST(WireLineSplitter, Cases)
{
    const struct
    {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<Out> expected;
    } rows[] = {
        {"lines in one read", {"250-a\r\n250 b\r\n"}, {{"250-a", 5}, {"250 b", 5}}},
        {"a line over three reads", {"25", "0 o", "k\r\n"}, {{"250 ok", 6}}},
        {"CR and LF in two reads", {"250 ok\r", "\n"}, {{"250 ok", 6}}},
        {"bare LF and an empty line", {"a\n\r\nb\n"}, {{"a", 1}, {"", 0}, {"b", 1}}},
        {"a CR inside a line stays", {"a\rb\r\n"}, {{"a\rb", 3}}},
        {"a line just as long as is kept", {"12345678\r\n"}, {{"12345678", 8}}},
        {"a long line keeps its start and its length", {"1234567890\r\n"}, {{"12345678", 10}}},
        {"a long line over reads", {"12345", "67890", "abc\r\n"}, {{"12345678", 13}}},
        {"the last line without its end", {"220 ok\r\n421 cl"}, {{"220 ok", 6}, {"unfinished 421 cl", 6}}},
        {"a long unfinished line", {"1234567890"}, {{"unfinished 12345678", 10}}},
        {"nothing", {}, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(play(row.chunks), row.expected) << row.name;
    }
}

} // namespace
