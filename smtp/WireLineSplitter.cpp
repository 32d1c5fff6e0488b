#include "smtp/WireLineSplitter.h"

#include <algorithm>
#include <cstring>

WireLineSplitter::WireLineSplitter(qsizetype keptBytes)
    : m_keptBytes(keptBytes)
{
}

QList<WireLineSplitter::Line> WireLineSplitter::feed(const char* data, std::size_t size)
{
    QList<Line> lines;
    const char* end = data + size;
    while (data < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', std::size_t(end - data)));
        const char* stop = lineEnd ? lineEnd : end;
        // One byte more than is kept: a CR there may still turn out to be the line end.
        const qsizetype room = m_keptBytes + 1 - m_line.size();
        m_line.append(data, std::min<qsizetype>(room > 0 ? room : 0, stop - data));
        m_length += stop - data;
        if (!lineEnd) {
            break;
        }
        // CR LF is not shown; a lone CR before the LF is part of the line end too.
        qsizetype length = m_length;
        if (m_length > 0 && m_length == m_line.size() && m_line.endsWith('\r')) {
            m_line.chop(1);
            --length;
        } else if (m_length > m_line.size() && lineEnd > data && lineEnd[-1] == '\r') {
            --length;
        }
        lines.append({m_line.first(std::min(m_line.size(), m_keptBytes)), length});
        m_line.clear();
        m_length = 0;
        data = lineEnd + 1;
    }
    return lines;
}

std::optional<WireLineSplitter::Line> WireLineSplitter::takeUnfinished()
{
    if (m_length == 0) {
        return std::nullopt;
    }
    Line line{m_line.first(std::min(m_line.size(), m_keptBytes)), m_length};
    clear();
    return line;
}

void WireLineSplitter::clear()
{
    m_line.clear();
    m_length = 0;
}
