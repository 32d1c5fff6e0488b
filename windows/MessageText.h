// The message box's text, kept in step with its document as it changes, and what chooses the body's
// transfer encoding: the characters beyond ASCII and the lines too long for 7bit, counted as they
// come and go.
//
// Reading a large message out of the document walks every block: about 40 ms for 10 MiB, more than
// the whole transfer of it. With this copy, a send starts on the text at once (it takes a shared
// copy, so nothing is copied), and the header can name the encoding without a first pass over the
// body. Each change costs the characters it adds plus the lines it touches; the copy itself is
// replaced in place, so typing into a very large message also moves the text after the cursor.
#pragma once

#include "message/MessageSource.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTextDocument;

class MessageText : public QObject
{
    Q_OBJECT

public:
    explicit MessageText(QTextDocument* document, QObject* parent = nullptr);

    // The document's characters, as QTextDocument::toRawText() gives them: blocks separated by
    // U+2029, a line separator inside a block as U+2028.
    QString raw() const { return m_raw.first(m_raw.size() - 1); }
    // Every line is ASCII and at most MessageEncoder::kMaxLineOctets long, so the body can go as
    // 7bit; the same answer as MessageEncoder::fitsSevenBit() on the box's Text().
    bool fitsSevenBit() const { return m_beyondAscii == 0 && m_longLines == 0; }
    // The text as it is now, lines separated by CR LF, for a send to read in parts; it knows whether
    // it fits 7bit. Later changes of the box do not reach a source already opened.
    std::unique_ptr<MessageSource> open() const;

private:
    void documentChanged(int position, int charsRemoved, int charsAdded);
    void rebuild();
    QString charactersAt(int position, int count) const;
    // Adds sign times the counts of the whole lines in m_raw[from, to).
    void count(qsizetype from, qsizetype to, int sign);

    QPointer<QTextDocument> m_document;
    // The document's characters including the separator that ends its last block, so that a
    // change's positions and lengths apply to it as they stand.
    QString m_raw;
    qsizetype m_beyondAscii = 0; // characters past U+007F that are not line or block separators
    qsizetype m_longLines = 0;   // lines longer than MessageEncoder::kMaxLineOctets
};
