// The message box's text read a part at a time, block by block, as the box's Text() would give it:
// blocks joined by CR LF, and a line or paragraph separator inside a block a CR LF too.
//
// The fields are locked during a send, so the document does not change under the reader; should it
// be emptied or destroyed all the same, the reader ends where the text now ends, and never touches
// a block that is gone.
#pragma once

#include "smtp/MessageSource.h"

#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>

class DocumentMessageSource : public MessageSource
{
public:
    explicit DocumentMessageSource(QTextDocument* document);
    ~DocumentMessageSource() override;
    DocumentMessageSource(const DocumentMessageSource&) = delete;
    DocumentMessageSource& operator=(const DocumentMessageSource&) = delete;

    QString read(qsizetype maxChars) override;
    void rewind() override;

private:
    bool loadNextBlock(QString& out);

    QPointer<QTextDocument> m_document;
    QMetaObject::Connection m_watch;
    bool m_changed = false; // the document changed since m_block was read: look the next one up
    QTextBlock m_block;     // the block m_text came from
    int m_nextBlock = 0;    // number of the block to read after m_text
    QString m_text;        // the block being read
    qsizetype m_offset = 0; // characters of m_text already given
    QString m_part;         // the buffer parts are built in
};
