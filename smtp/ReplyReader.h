// Collects the bytes a server sends and hands them on one complete reply at a time, however the
// network split or merged them. A line ends at LF; a reply ends at a line whose fourth character is a
// space or the line end ("250 OK", "250"); "250-..." lines continue it. A partial line waits for more,
// unless its first characters already rule it out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class ReplyReader
{
public:
    // A reply still incomplete after this many bytes ends the dialogue.
    static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

    enum class Kind {
        Complete,  // a well-formed reply, its line ends included
        Malformed, // a line that does not begin "ddd", "ddd " or "ddd-"; the text up to its end
        TooLong,   // the first kMaxReplyBytes bytes of a reply that did not complete in time
    };

    struct Reply
    {
        Kind kind;
        // The reply exactly as received, line ends included.
        std::string text;
        // For a complete reply: its three-digit code, and each line's text after "ddd-" or "ddd "
        // without its line end. -1 and nothing for the others.
        int code = -1;
        std::vector<std::string> lines;
        // Bytes of a later reply had already arrived behind this one.
        bool moreWaiting = false;
    };

    void feed(const char* data, std::size_t size);
    // The next reply, once, in order; nothing while the next one is incomplete. After a Malformed
    // or TooLong reply the reader is spent: it hands on nothing more until clear().
    std::optional<Reply> next();
    // Forgets everything, for a new connection.
    void clear();

private:
    static bool isWellFormed(const std::string& buffer, std::size_t begin, std::size_t end);
    // Whether a partial line (no LF yet) may still become a well-formed one.
    static bool canStillBeWellFormed(const std::string& buffer, std::size_t begin, std::size_t end);
    Reply takeFront(Kind kind, std::size_t size);
    static std::vector<std::string> linesOf(const std::string& text);
    void compact();

    std::string m_buffer;
    std::size_t m_start = 0; // where the current reply begins in m_buffer
    std::size_t m_scan = 0;  // lines before this offset have been checked and are continuations
    std::size_t m_searched = 0; // no LF lies between m_scan and this offset
    bool m_spent = false;
};
