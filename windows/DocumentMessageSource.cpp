#include "windows/DocumentMessageSource.h"

#include <QTextBlock>

#include <algorithm>

namespace {

// Appends text with every separator inside a block turned into CR LF.
void appendLines(QString& out, QStringView text)
{
    for (const QChar c : text) {
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            out += u"\r\n";
        } else {
            out += c;
        }
    }
}

} // namespace

DocumentMessageSource::DocumentMessageSource(QTextDocument* document)
    : m_document(document)
{
}

void DocumentMessageSource::rewind()
{
    m_nextBlock = 0;
    m_text.clear();
    m_offset = 0;
}

QString DocumentMessageSource::read(qsizetype maxChars)
{
    QString out;
    out.reserve(maxChars + 2);
    while (out.size() < maxChars) {
        if (m_offset >= m_text.size()) {
            if (!loadNextBlock(out)) {
                break;
            }
            continue;
        }
        qsizetype take = std::min(m_text.size() - m_offset, std::max<qsizetype>(maxChars - out.size(), 1));
        // Never end a part between the two halves of a surrogate pair.
        if (m_offset + take < m_text.size() && m_text.at(m_offset + take - 1).isHighSurrogate()) {
            ++take;
        }
        appendLines(out, QStringView(m_text).mid(m_offset, take));
        m_offset += take;
    }
    return out;
}

// Moves on to the next block, with the line break before it. A block is looked up by its number on
// every step, so a document changed or emptied meanwhile only ends the text early.
bool DocumentMessageSource::loadNextBlock(QString& out)
{
    m_text.clear();
    m_offset = 0;
    if (m_document.isNull()) {
        return false;
    }
    const QTextBlock block = m_document->findBlockByNumber(m_nextBlock);
    if (!block.isValid()) {
        return false;
    }
    if (m_nextBlock > 0) {
        out += u"\r\n";
    }
    ++m_nextBlock;
    m_text = block.text();
    return true;
}
