#include "windows/DocumentMessageSource.h"

#include <QTextBlock>

#include <algorithm>

namespace {

// Appends text with every separator inside a block turned into CR LF.
void appendLines(QString& out, QStringView text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QChar::LineSeparator || text[i] == QChar::ParagraphSeparator) {
            out.append(text.mid(start, i - start));
            out += u"\r\n";
            start = i + 1;
        }
    }
    out.append(text.mid(start));
}

} // namespace

DocumentMessageSource::DocumentMessageSource(QTextDocument* document)
    : m_document(document)
{
    if (document != nullptr) {
        // A block held across a change may be gone; after one, the next block is looked up anew.
        m_watch = QObject::connect(document, &QTextDocument::contentsChange, [this] { m_changed = true; });
    }
}

DocumentMessageSource::~DocumentMessageSource()
{
    QObject::disconnect(m_watch);
}

void DocumentMessageSource::rewind()
{
    m_nextBlock = 0;
    m_block = QTextBlock();
    m_text.clear();
    m_offset = 0;
}

QString DocumentMessageSource::read(qsizetype maxChars)
{
    // The parts are filled in one buffer, which the caller has let go of by the next read: a large
    // part is then not allocated (and its pages faulted in) afresh each time.
    QString& out = m_part;
    out.resize(0);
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

// Moves on to the next block, with the line break before it. After a change of the document the
// block is looked up by its number, so a document changed or emptied meanwhile only ends the text
// early.
bool DocumentMessageSource::loadNextBlock(QString& out)
{
    m_text.clear();
    m_offset = 0;
    if (m_document.isNull()) {
        return false;
    }
    QTextBlock block;
    if (m_changed || !m_block.isValid()) {
        block = m_document->findBlockByNumber(m_nextBlock);
        m_changed = false;
    } else {
        block = m_block.next();
    }
    m_block = block;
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
