#include "smtp/ReplyReader.h"

#include <algorithm>

void ReplyReader::feed(const char* data, std::size_t size)
{
    if (m_spent || size == 0) {
        return;
    }
    compact();
    m_buffer.append(data, size);
    m_fed += size;
}

std::optional<ReplyReader::Reply> ReplyReader::next()
{
    if (m_spent) {
        return std::nullopt;
    }
    while (true) {
        const std::size_t lf = m_buffer.find('\n', std::max(m_scan, m_searched));
        if (lf == std::string::npos) {
            m_searched = m_buffer.size();
            if (!canStillBeWellFormed(m_scan, m_buffer.size())) {
                // Its line end would not make it a reply; waiting for one could be forever.
                m_spent = true;
                return takeFront(Kind::Malformed, std::min(m_buffer.size() - m_start, kMaxReplyBytes));
            }
            break;
        }
        std::size_t end = lf; // the line without its line end
        if (end > m_scan && m_buffer[end - 1] == '\r') {
            --end;
        }
        const std::size_t lineEnd = lf + 1;
        if (!isWellFormed(m_scan, end)) {
            const std::size_t size = std::min(lineEnd - m_start, kMaxReplyBytes);
            m_spent = true;
            return takeFront(Kind::Malformed, size);
        }
        if (end - m_scan == 3 || m_buffer[m_scan + 3] == ' ') {
            if (lineEnd - m_start > kMaxReplyBytes) {
                break; // it completed, but too late
            }
            return takeFront(Kind::Complete, lineEnd - m_start);
        }
        m_scan = lineEnd;
    }
    if (m_buffer.size() - m_start > kMaxReplyBytes) {
        m_spent = true;
        return takeFront(Kind::TooLong, kMaxReplyBytes);
    }
    return std::nullopt;
}

std::string ReplyReader::waiting() const
{
    return m_buffer.substr(m_start, std::min(m_buffer.size() - m_start, kMaxReplyBytes));
}

void ReplyReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_scan = 0;
    m_searched = 0;
    m_spent = false;
    m_fed = 0;
    m_base = 0;
}

bool ReplyReader::isWellFormed(std::size_t begin, std::size_t end) const
{
    if (end - begin < 3) {
        return false;
    }
    for (std::size_t i = begin; i < begin + 3; ++i) {
        if (m_buffer[i] < '0' || m_buffer[i] > '9' || m_buffer[i] != m_buffer[m_start + i - begin]) {
            return false;
        }
    }
    return end - begin == 3 || m_buffer[begin + 3] == ' ' || m_buffer[begin + 3] == '-';
}

bool ReplyReader::canStillBeWellFormed(std::size_t begin, std::size_t end) const
{
    const std::size_t length = end - begin;
    for (std::size_t i = begin; i < begin + std::min<std::size_t>(length, 3); ++i) {
        if (m_buffer[i] < '0' || m_buffer[i] > '9' || m_buffer[i] != m_buffer[m_start + i - begin]) {
            return false;
        }
    }
    if (length < 4) {
        return true;
    }
    const char fourth = m_buffer[begin + 3];
    return fourth == ' ' || fourth == '-' || fourth == '\r';
}

ReplyReader::Reply ReplyReader::takeFront(Kind kind, std::size_t size)
{
    Reply reply{kind, m_buffer.substr(m_start, size)};
    reply.offset = m_base + m_start;
    const std::size_t consumed = kind == Kind::Complete ? size : m_buffer.size() - m_start;
    m_start += consumed;
    m_scan = m_start;
    if (kind == Kind::Complete) {
        reply.code = std::stoi(reply.text.substr(0, 3));
        reply.lines = linesOf(reply.text);
        reply.moreWaiting = m_start < m_buffer.size();
    }
    return reply;
}

std::vector<std::string> ReplyReader::linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t lf = text.find('\n', begin);
        std::size_t end = lf;
        if (end > begin && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back(end - begin > 4 ? text.substr(begin + 4, end - begin - 4) : std::string());
        begin = lf + 1;
    }
    return lines;
}

void ReplyReader::compact()
{
    // Dropping handed-on replies only now and then keeps a long dialogue linear.
    if (m_start > 0 && (m_start == m_buffer.size() || m_start >= 4096)) {
        m_buffer.erase(0, m_start);
        m_scan -= m_start;
        m_searched = m_searched > m_start ? m_searched - m_start : 0;
        m_base += m_start;
        m_start = 0;
    }
}
