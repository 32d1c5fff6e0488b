#include "message/StringMessageSource.h"

#include <algorithm>

StringMessageSource::StringMessageSource(QString text)
    : m_text(std::move(text))
{
}

QString StringMessageSource::read(qsizetype maxChars)
{
    qsizetype take = std::min(std::max<qsizetype>(maxChars, 1), m_text.size() - m_pos);
    // Never end a part between the two halves of a surrogate pair.
    if (take > 0 && m_pos + take < m_text.size() && m_text.at(m_pos + take - 1).isHighSurrogate()) {
        take = take > 1 ? take - 1 : take + 1;
    }
    const QString part = m_text.mid(m_pos, take);
    m_pos += take;
    return part;
}
