// Collects the bytes a server sends and hands them on one complete reply at a time, however the
// network split or merged them. A line ends at LF; a reply ends at a line whose fourth character is a
// space or the line end ("250 OK", "250"); "250-..." lines continue it, and every line of a reply
// carries the same code (RFC 5321 4.2.1). A partial line waits for more, unless its first characters
// already rule it out.
#pragma once

#include <cstddef>
#include <cstdint>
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
        Malformed, // a line that does not begin "ddd", "ddd " or "ddd-", or whose code differs from
                   // the first line's; the text up to its end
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
        // Where its first byte lies in everything fed since the last clear(): a reply that began
        // before a command was sent cannot be that command's answer.
        std::uint64_t offset = 0;
    };

    void feed(const char* data, std::size_t size);
    // The next reply, once, in order; nothing while the next one is incomplete. After a Malformed
    // or TooLong reply the reader is spent: it hands on nothing more until clear().
    std::optional<Reply> next();
    // The bytes fed and not yet handed on as a reply, complete or not (at most kMaxReplyBytes).
    std::string waiting() const;
    // How many bytes have been fed since the last clear().
    std::uint64_t bytesFed() const { return m_fed; }
    // Forgets everything, for a new connection.
    void clear();

private:
    // Whether the line from begin to end is a reply line with the code of the reply's first line.
    bool isWellFormed(std::size_t begin, std::size_t end) const;
    // Whether a partial line (no LF yet) may still become a well-formed one.
    bool canStillBeWellFormed(std::size_t begin, std::size_t end) const;
    Reply takeFront(Kind kind, std::size_t size);
    static std::vector<std::string> linesOf(const std::string& text);
    void compact();

    std::string m_buffer;
    std::size_t m_start = 0; // where the current reply begins in m_buffer
    std::size_t m_scan = 0;  // lines before this offset have been checked and are continuations
    std::size_t m_searched = 0; // no LF lies between m_scan and this offset
    bool m_spent = false;
    std::uint64_t m_fed = 0;  // bytes fed since the last clear()
    std::uint64_t m_base = 0; // where m_buffer[0] lies in them
};
