// The message box's text read a part at a time, block by block, as the box's Text() would give it:
// blocks joined by CR LF, and a line or paragraph separator inside a block a CR LF too.
//
// The fields are locked during a send, so the document does not change under the reader; should it
// be emptied or destroyed all the same, the reader ends where the text now ends, and never touches
// a block that is gone.
#pragma once

#include "smtp/MessageSource.h"

#include <QPointer>
#include <QTextDocument>

class DocumentMessageSource : public MessageSource
{
public:
    explicit DocumentMessageSource(QTextDocument* document);

    QString read(qsizetype maxChars) override;
    void rewind() override;

private:
    bool loadNextBlock(QString& out);

    QPointer<QTextDocument> m_document;
    int m_nextBlock = 0;   // number of the block to read after m_text
    QString m_text;        // the block being read
    qsizetype m_offset = 0; // characters of m_text already given
};
