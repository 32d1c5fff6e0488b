// Drives a ReplyReader with one arbitrary input and checks what it hands on against a model that
// reads the whole input at once. Shared by the libFuzzer target and the replay of its saved inputs,
// so a crash found by the fuzzer is checked the same way in the plain suite.
//
// Input layout: byte 0 is a control byte, then (control & 0x0F) chunk-size bytes, then the received
// bytes. Control bits 4-6 say after how many feeds next() is drained (1 to 8); bit 7 repeats the
// received bytes past the reply size limit, which a fuzzer seldom reaches on its own.
#pragma once

#include "smtp/ReplyReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

struct ReplyModel
{
    std::vector<std::string> complete;
    bool ended = false;   // a malformed or too long reply ends the stream
    std::string endText; // what that reply hands on, at most
    // A line that its first characters already rule out may end the stream as soon as they arrive,
    // so the ending reply may be cut anywhere from here to the end of endText.
    std::size_t endMinSize = 0;
};

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where a line (raw, without its LF) is first ruled out by its opening characters alone: a
// non-digit among the first three, or one that differs from the code of the reply the line
// continues (`code`, empty for a reply's first line), or a fourth that is not a space, "-" or CR;
// npos where only its end can tell.
inline std::size_t firstImpossible(const std::string& raw, const std::string& code = std::string())
{
    for (std::size_t i = 0; i < std::min<std::size_t>(raw.size(), 3); ++i) {
        if (!isDigit(raw[i]) || (!code.empty() && raw[i] != code[i])) {
            return i;
        }
    }
    if (raw.size() > 3 && raw[3] != ' ' && raw[3] != '-' && raw[3] != '\r') {
        return 3;
    }
    return std::string::npos;
}

// The whole input read at once: lines end at LF (an optional CR before it is part of the line
// end); "ddd-" lines continue a reply, "ddd " or a bare "ddd" end it, every line with the code of
// the reply's first; any other line is malformed.
inline ReplyModel modelReplies(const std::string& input)
{
    constexpr std::size_t limit = ReplyReader::kMaxReplyBytes;
    ReplyModel model;
    std::size_t start = 0;
    std::size_t lineStart = 0;
    while (true) {
        const std::size_t lf = input.find('\n', lineStart);
        const std::string code = lineStart > start ? input.substr(start, 3) : std::string();
        if (lf == std::string::npos) {
            const std::size_t bad = firstImpossible(input.substr(lineStart), code);
            if (bad != std::string::npos && lineStart + bad + 1 - start <= limit) {
                model.ended = true;
                model.endText = input.substr(start, std::min(input.size() - start, limit));
                model.endMinSize = lineStart + bad + 1 - start;
            } else if (input.size() - start > limit) {
                model.ended = true;
                model.endText = input.substr(start, limit);
                model.endMinSize = limit;
            }
            return model;
        }
        std::string line = input.substr(lineStart, lf - lineStart);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t next = lf + 1;
        const bool codeOk = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2])
            && (code.empty() || line.compare(0, 3, code) == 0);
        const bool last = codeOk && (line.size() == 3 || line[3] == ' ');
        const bool more = codeOk && line.size() > 3 && line[3] == '-';
        if (!last && !more) {
            model.ended = true;
            model.endText = input.substr(start, std::min(next - start, limit));
            const std::size_t bad = firstImpossible(input.substr(lineStart, lf - lineStart), code);
            model.endMinSize = std::min(bad == std::string::npos ? next - start : lineStart + bad + 1 - start,
                                        model.endText.size());
            return model;
        }
        if (last) {
            if (next - start > limit) {
                model.ended = true;
                model.endText = input.substr(start, limit);
                model.endMinSize = limit;
                return model;
            }
            model.complete.push_back(input.substr(start, next - start));
            start = next;
        }
        lineStart = next;
    }
}

struct ReaderRun
{
    std::vector<ReplyReader::Reply> replies;
};

inline void drain(ReplyReader& reader, ReaderRun& run)
{
    while (auto reply = reader.next()) {
        run.replies.push_back(std::move(*reply));
    }
}

inline std::string describe(const ReplyReader::Reply& reply)
{
    const char* kind = reply.kind == ReplyReader::Kind::Complete ? "Complete"
        : reply.kind == ReplyReader::Kind::Malformed             ? "Malformed"
                                                                 : "TooLong";
    return std::string(kind) + " of " + std::to_string(reply.text.size()) + " bytes";
}

// Compares one run of the reader with the model; empty when they agree.
inline std::string compareWithModel(const ReaderRun& run, const ReplyModel& model,
                                    const std::string& input, const char* how)
{
    const std::string where = std::string(" (") + how + ")";
    std::size_t offset = 0;
    for (std::size_t i = 0; i < run.replies.size(); ++i) {
        const ReplyReader::Reply& reply = run.replies[i];
        if (reply.text.size() > ReplyReader::kMaxReplyBytes) {
            return "reply " + std::to_string(i) + " passes the size limit: " + describe(reply) + where;
        }
        if (reply.offset != offset) {
            return "reply " + std::to_string(i) + " gives its place in the input wrongly: " + describe(reply) + where;
        }
        if (input.compare(offset, reply.text.size(), reply.text) != 0) {
            return "reply " + std::to_string(i) + " is not the next part of the input: " + describe(reply)
                + where;
        }
        offset += reply.text.size();
        const bool last = i + 1 == run.replies.size();
        if (reply.kind != ReplyReader::Kind::Complete && !last) {
            return "something was handed on after a reply that ends the stream" + where;
        }
    }
    const std::size_t completes = static_cast<std::size_t>(
        std::count_if(run.replies.begin(), run.replies.end(),
                      [](const auto& r) { return r.kind == ReplyReader::Kind::Complete; }));
    if (completes != model.complete.size()) {
        return "handed on " + std::to_string(completes) + " complete replies, expected "
            + std::to_string(model.complete.size()) + where;
    }
    for (std::size_t i = 0; i < completes; ++i) {
        if (run.replies[i].text != model.complete[i]) {
            return "complete reply " + std::to_string(i) + " differs: " + describe(run.replies[i])
                + ", expected " + std::to_string(model.complete[i].size()) + " bytes" + where;
        }
    }
    const bool ended = run.replies.size() > completes;
    if (ended != model.ended) {
        return std::string(model.ended ? "the stream should have ended" : "the stream ended early")
            + where;
    }
    if (ended) {
        const ReplyReader::Reply& end = run.replies.back();
        if (end.text.size() < model.endMinSize || model.endText.compare(0, end.text.size(), end.text) != 0) {
            return "the ending reply differs: " + describe(end) + ", expected "
                + std::to_string(model.endMinSize) + " to " + std::to_string(model.endText.size())
                + " bytes" + where;
        }
        // Which of the two kinds a reply cut at the limit gets depends on where the network split
        // it; both end the dialogue with the same text.
        const bool atLimit = end.text.size() == ReplyReader::kMaxReplyBytes;
        if (end.kind == ReplyReader::Kind::TooLong && !atLimit) {
            return "a reply under the limit was called too long" + where;
        }
    }
    return {};
}

inline std::size_t chunkSize(std::uint8_t code)
{
    // Mostly small chunks, as a network hands them over; the top codes give about 4 KiB to 64 KiB,
    // so a reply can pass the limit within one feed and handed-on replies get dropped from the
    // buffer while a partial line waits (an odd size keeps chunk and reply ends from lining up).
    return code < 0xF0 ? code + 1u : (code - 0xEFu) * 4093u;
}

inline std::string checkReplyReader(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return {};
    }
    const std::uint8_t control = data[0];
    const std::size_t sizeCount = std::min<std::size_t>(control & 0x0F, size - 1);
    const std::size_t drainEvery = 1 + ((control >> 4) & 0x07);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < sizeCount; ++i) {
        sizes.push_back(chunkSize(data[1 + i]));
    }
    const char* payload = reinterpret_cast<const char*>(data + 1 + sizeCount);
    std::string input(payload, size - 1 - sizeCount);
    if ((control & 0x80) && !input.empty()) {
        const std::string unit = input;
        while (input.size() <= ReplyReader::kMaxReplyBytes + 4096) {
            input += unit;
        }
    }
    const ReplyModel model = modelReplies(input);

    ReplyReader reader;
    ReaderRun chunked;
    std::size_t pos = 0;
    std::size_t feeds = 0;
    while (pos < input.size()) {
        const std::size_t n = sizes.empty() ? input.size() : sizes[feeds % sizes.size()];
        const std::size_t take = std::min(n, input.size() - pos);
        reader.feed(input.data() + pos, take);
        pos += take;
        if (++feeds % drainEvery == 0) {
            drain(reader, chunked);
        }
    }
    drain(reader, chunked);
    std::string failure = compareWithModel(chunked, model, input, "in chunks");
    if (!failure.empty()) {
        return failure;
    }
    // Once the stream has ended, later bytes change nothing.
    if (model.ended) {
        reader.feed("250 OK\r\n", 8);
        if (reader.next()) {
            return "a reply was handed on after the stream ended";
        }
    }
    // A cleared reader starts afresh: the same input in one piece gives the same replies.
    reader.clear();
    ReaderRun whole;
    reader.feed(input.data(), input.size());
    drain(reader, whole);
    return compareWithModel(whole, model, input, "in one piece after clear()");
}

} // namespace fuzzcheck
