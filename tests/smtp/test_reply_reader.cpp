// Replies come out whole, once and in order, however the bytes were cut up on the way.
#include "smtp/ReplyReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = ReplyReader::Kind;

struct Out
{
    Kind kind;
    std::string text;
    bool operator==(const Out&) const = default;
};

void PrintTo(const Out& out, std::ostream* os)
{
    *os << int(out.kind) << ":" << ::testing::PrintToString(out.text);
}

// Feeds each chunk and collects what comes out after it.
std::vector<Out> play(const std::vector<std::string>& chunks)
{
    ReplyReader reader;
    std::vector<Out> out;
    for (const std::string& chunk : chunks) {
        reader.feed(chunk.data(), chunk.size());
        while (auto reply = reader.next()) {
            out.push_back({reply->kind, reply->text});
        }
    }
    return out;
}

TEST(ReplyReader, Cases)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<Out> expected;
    };
    const Case cases[] = {
        {"one reply", {"220 ready\r\n"}, {{Kind::Complete, "220 ready\r\n"}}},
        {"split mid-line", {"22", "0 re", "ady\r", "\n"}, {{Kind::Complete, "220 ready\r\n"}}},
        {"two in one receive", {"250 a\r\n354 b\r\n"},
         {{Kind::Complete, "250 a\r\n"}, {Kind::Complete, "354 b\r\n"}}},
        {"multi-line in one", {"250-a\r\n250-b\r\n250 c\r\n"}, {{Kind::Complete, "250-a\r\n250-b\r\n250 c\r\n"}}},
        {"multi-line in two", {"220-a\r\n", "220 b\r\n"}, {{Kind::Complete, "220-a\r\n220 b\r\n"}}},
        {"code only", {"250\r\n", "221\n"}, {{Kind::Complete, "250\r\n"}, {Kind::Complete, "221\n"}}},
        {"bare LF ends a line", {"250-a\n250 b\n"}, {{Kind::Complete, "250-a\n250 b\n"}}},
        {"partial line waits", {"250 almost"}, {}},
        {"CR alone does not end a line", {"250 a\rb\r\n"}, {{Kind::Complete, "250 a\rb\r\n"}}},
        {"not three digits", {"hello\r\n250 ok\r\n"}, {{Kind::Malformed, "hello\r\n"}}},
        {"too short", {"25\r\n"}, {{Kind::Malformed, "25\r\n"}}},
        {"bad fourth character", {"250x\r\n"}, {{Kind::Malformed, "250x\r\n"}}},
        {"bad continuation line", {"250-a\r\nb\r\n"}, {{Kind::Malformed, "250-a\r\nb\r\n"}}},
        {"spent after a bad reply", {"hi\r\n", "250 ok\r\n"}, {{Kind::Malformed, "hi\r\n"}}},
        {"good reply before a bad one", {"250 ok\r\nx\r\n"},
         {{Kind::Complete, "250 ok\r\n"}, {Kind::Malformed, "x\r\n"}}},
        // A partial line that no line end could make well formed ends at once.
        {"garbage with no line end", {"\x01\x02garbage"}, {{Kind::Malformed, "\x01\x02garbage"}}},
        {"bad fourth character before the line end", {"250x"}, {{Kind::Malformed, "250x"}}},
        {"bad partial continuation", {"250-a\r\nx"}, {{Kind::Malformed, "250-a\r\nx"}}},
        // Every line of a reply carries its code.
        {"lines with different codes", {"250-ok\r\n554 rejected\r\n"},
         {{Kind::Malformed, "250-ok\r\n554 rejected\r\n"}}},
        {"a differing code split from its line end", {"220-a\r\n", "221", " b\r\n"},
         {{Kind::Malformed, "220-a\r\n221"}}},
        {"digits so far wait", {"25"}, {}},
        {"code and CR so far wait", {"250\r"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(play(c.chunks), c.expected) << c.name;
    }
}

TEST(ReplyReader, ReplyThatNeverCompletesWithin64KiB)
{
    const std::string noLineEnd(ReplyReader::kMaxReplyBytes, 'x');
    std::string continuations;
    while (continuations.size() <= ReplyReader::kMaxReplyBytes) {
        continuations += "250-" + std::string(100, 'y') + "\r\n";
    }
    // At the limit a reply still waits; one byte more ends it, showing its first 64 KiB.
    EXPECT_EQ(play({"250 " + noLineEnd.substr(4)}), std::vector<Out>{});
    for (const std::string& text : {"250 " + noLineEnd, continuations, continuations + "250 done\r\n"}) {
        const std::vector<Out> out = play({text.substr(0, 5000), text.substr(5000), "250 ok\r\n"});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, Kind::TooLong);
        EXPECT_EQ(out[0].text, text.substr(0, ReplyReader::kMaxReplyBytes));
    }
}

TEST(ReplyReader, ByteByByteEqualsAllAtOnce)
{
    const std::string stream = "220-x\r\n220 y\r\n250\r\n250-a\n250 b\r\n354 go\r\n221 bye\r\n";
    std::vector<std::string> bytes;
    for (char c : stream) {
        bytes.emplace_back(1, c);
    }
    EXPECT_EQ(play(bytes), play({stream}));
    EXPECT_EQ(play({stream}).size(), 5u);
}

// Where each reply began in the stream, however the buffer was compacted on the way, so that a reply
// can be told from one that arrived before its command was sent.
TEST(ReplyReader, OffsetsCountEveryByteFed)
{
    ReplyReader reader;
    const std::string filler = "250-" + std::string(5000, 'f') + "\r\n250 end\r\n";
    reader.feed(filler.data(), filler.size());
    ASSERT_EQ(reader.next()->offset, 0u);
    reader.feed("354 go\r\n250 early", 17);
    const auto go = reader.next();
    ASSERT_TRUE(go);
    EXPECT_EQ(go->offset, filler.size());
    EXPECT_EQ(reader.waiting(), "250 early");
    reader.feed("\r\n", 2);
    EXPECT_EQ(reader.next()->offset, filler.size() + 8);
    EXPECT_EQ(reader.bytesFed(), filler.size() + 19);
    reader.clear();
    EXPECT_EQ(reader.bytesFed(), 0u);
}

TEST(ReplyReader, ClearStartsAfresh)
{
    ReplyReader reader;
    reader.feed("junk\r\n250 half", 15);
    ASSERT_EQ(reader.next()->kind, Kind::Malformed);
    reader.clear();
    reader.feed("220 new\r\n", 9);
    const auto reply = reader.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "220 new\r\n");
    EXPECT_FALSE(reader.next());
}

} // namespace

namespace {

// A complete reply also comes as its code and the text of each line, and says whether the next
// reply's bytes were already there (a server that answers before it is asked).
TEST(ReplyReader, CodeLinesAndWhatWaitsBehind)
{
    ReplyReader reader;
    const std::string bytes = "250-mail.example\r\n250-SIZE 100\n250 STARTTLS\r\n220 ready";
    reader.feed(bytes.data(), bytes.size());
    const auto first = reader.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->code, 250);
    EXPECT_EQ(first->lines, (std::vector<std::string>{"mail.example", "SIZE 100", "STARTTLS"}));
    EXPECT_TRUE(first->moreWaiting);
    EXPECT_FALSE(reader.next().has_value());

    reader.feed("\r\n", 2);
    const auto second = reader.next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->code, 220);
    EXPECT_EQ(second->lines, std::vector<std::string>{"ready"});
    EXPECT_FALSE(second->moreWaiting);

    reader.feed("354\r\nxyz\r\n", 10);
    const auto bare = reader.next();
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->lines, std::vector<std::string>{""});
    const auto malformed = reader.next();
    ASSERT_TRUE(malformed.has_value());
    EXPECT_EQ(malformed->kind, ReplyReader::Kind::Malformed);
    EXPECT_EQ(malformed->code, -1);
}

} // namespace
