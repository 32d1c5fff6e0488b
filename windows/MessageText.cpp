#include "windows/MessageText.h"

#include "message/MessageEncoder.h"
#include "platform/forms/edit_box.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// What ends a line of the box's Text(): the separators and a line feed become CR LF there, and a
// carriage return is a line break of the message of its own.
bool isBreak(QChar c)
{
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n' || c == u'\r';
}

// The separators stand for line breaks; every other character past ASCII keeps the body from 7bit.
bool isBeyondAscii(QChar c)
{
    return c.unicode() >= 0x80 && c != QChar::ParagraphSeparator && c != QChar::LineSeparator;
}

// Reads a snapshot of the raw text as the box's Text() gives it.
class MessageTextSource : public MessageSource
{
public:
    MessageTextSource(QString raw, qsizetype length, bool sevenBit)
        : m_raw(std::move(raw))
        , m_length(length)
        , m_sevenBit(sevenBit)
    {
    }

    QString read(qsizetype maxChars) override
    {
        // The parts are filled in one buffer, which the caller has let go of by the next read: a
        // large part is then not allocated (and its pages faulted in) afresh each time.
        m_part.resize(0);
        qsizetype end = std::min(m_length, m_pos + std::max<qsizetype>(maxChars, 1));
        // Never end a part between the two halves of a surrogate pair.
        if (end < m_length && m_raw.at(end - 1).isHighSurrogate()) {
            ++end;
        }
        forms::appendRawAsText(m_part, QStringView(m_raw).mid(m_pos, end - m_pos));
        m_pos = end;
        return m_part;
    }

    void rewind() override { m_pos = 0; }
    std::optional<bool> fitsSevenBit() const override { return m_sevenBit; }
    std::optional<double> shareRead() const override
    {
        return m_length == 0 ? 1.0 : double(m_pos) / double(m_length);
    }

private:
    QString m_raw;
    qsizetype m_length;
    bool m_sevenBit;
    qsizetype m_pos = 0;
    QString m_part;
};

} // namespace

MessageText::MessageText(QTextDocument* document, QObject* parent)
    : QObject(parent)
    , m_document(document)
{
    connect(document, &QTextDocument::contentsChange, this, &MessageText::documentChanged);
    rebuild();
}

std::unique_ptr<MessageSource> MessageText::open() const
{
    return std::make_unique<MessageTextSource>(m_raw, m_raw.size() - 1, fitsSevenBit());
}

// The change replaced charsRemoved characters at position by the charsAdded now there. Where the
// figures do not add up to the document's new length, the copy is read afresh instead.
void MessageText::documentChanged(int position, int charsRemoved, int charsAdded)
{
    if (m_document.isNull()) {
        return;
    }
    const qsizetype length = m_document->characterCount();
    if (position < 0 || charsRemoved < 0 || charsAdded < 0 || position + qsizetype(charsRemoved) > m_raw.size()
        || m_raw.size() - charsRemoved + charsAdded != length) {
        rebuild();
        return;
    }
    // Nothing of the old text stays (a paste into an empty box, say): the document's text read in one
    // piece beats gathering the change fragment by fragment and copying it into the old one.
    if (position == 0 && charsRemoved >= m_raw.size() - 1) {
        rebuild();
        return;
    }
    const QString added = charactersAt(position, charsAdded);
    // The lines the change touches run from the line break before it to the one after it; every
    // other line stays as it was, and so do its counts.
    qsizetype lineStart = position;
    while (lineStart > 0 && !isBreak(m_raw.at(lineStart - 1))) {
        --lineStart;
    }
    const auto lineEnd = [this](qsizetype from) {
        while (from < m_raw.size() && !isBreak(m_raw.at(from))) {
            ++from;
        }
        return from;
    };
    count(lineStart, lineEnd(position + charsRemoved), -1);
    m_raw.replace(position, charsRemoved, added);
    count(lineStart, lineEnd(position + charsAdded), +1);
}

void MessageText::rebuild()
{
    m_beyondAscii = 0;
    m_longLines = 0;
    m_raw = m_document.isNull() ? QString() : m_document->toRawText();
    m_raw += QChar::ParagraphSeparator;
    count(0, m_raw.size(), +1);
}

// The document's characters from position on; a range that reaches the separator ending the last
// block (where no cursor can go) gets it appended.
QString MessageText::charactersAt(int position, int count) const
{
    if (count == 0) {
        return QString();
    }
    const int last = m_document->characterCount() - 1;
    QTextCursor cursor(m_document.data());
    cursor.setPosition(std::min(position, last));
    cursor.setPosition(std::min(position + count, last), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    if (position + count > last) {
        text += QChar::ParagraphSeparator;
    }
    return text;
}

void MessageText::count(qsizetype from, qsizetype to, int sign)
{
    const QChar* const text = m_raw.constData();
    qsizetype beyondAscii = 0;
    qsizetype longLines = 0;
    qsizetype lineStart = from;
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80 && c != u'\n' && c != u'\r') {
            continue;
        }
        if (isBreak(c)) {
            longLines += i - lineStart > MessageEncoder::kMaxLineOctets ? 1 : 0;
            lineStart = i + 1;
        } else if (isBeyondAscii(c)) {
            ++beyondAscii;
        }
    }
    // A range that stops short of a line break ends inside the last line, which the caller's
    // range always holds whole: the document's last block ends in its separator.
    longLines += to - lineStart > MessageEncoder::kMaxLineOctets ? 1 : 0;
    m_beyondAscii += sign * beyondAscii;
    m_longLines += sign * longLines;
}
