// The message box read block by block: the parts joined are the box's Text(), whatever their size,
// and a document emptied or destroyed during the reading ends the text without a crash.
#include "platform/forms/edit_box.h"
#include "platform/forms/form.h"
#include "windows/DocumentMessageSource.h"

#include <QTextCursor>
#include <gtest/gtest.h>

namespace {

QString readAll(MessageSource& source, qsizetype maxChars, int* parts = nullptr)
{
    QString text;
    for (QString part = source.read(maxChars); !part.isEmpty(); part = source.read(maxChars)) {
        text += part;
        if (parts != nullptr) {
            ++*parts;
        }
    }
    return text;
}

struct Box
{
    forms::Form form;
    forms::EditBox* box = new forms::EditBox(&form, true);
};

TEST(DocumentMessageSource, PartsJoinedAreTheBoxText)
{
    // Inserted through a cursor, so separators inside a block stay as the user or a paste made them.
    const QString texts[] = {
        QString(),
        u"one"_qs,
        u"\n"_qs,
        u"a\n\nb\n"_qs,
        u"one\u2028two\u2029three"_qs,
        u"no\u00A0break \U0001F600\U0001F600\nx"_qs,
        QString(5000, u'w') + u"\nend"_qs,
    };
    Box b;
    for (const QString& text : texts) {
        b.box->document()->clear();
        QTextCursor(b.box->document()).insertText(text);
        const QString expected = b.box->Text();
        for (const qsizetype maxChars : {1, 2, 5, 4096, 1 << 20}) {
            DocumentMessageSource source(b.box->document());
            int parts = 0;
            EXPECT_EQ(readAll(source, maxChars, &parts), expected) << maxChars;
            // A part is never much longer than asked (a pair or a CR LF may add one).
            EXPECT_GE(parts, expected.size() / (maxChars + 2)) << maxChars;
            source.rewind();
            EXPECT_EQ(readAll(source, maxChars), expected) << "again, " << maxChars;
        }
    }
}

TEST(DocumentMessageSource, NeverSplitsASurrogatePair)
{
    Box b;
    b.box->setText(QString(u"\U0001F600"_qs).repeated(10));
    DocumentMessageSource source(b.box->document());
    for (QString part = source.read(3); !part.isEmpty(); part = source.read(3)) {
        EXPECT_FALSE(part.front().isLowSurrogate());
        EXPECT_FALSE(part.back().isHighSurrogate());
    }
}

TEST(DocumentMessageSource, EmptiedOrDestroyedDocumentEndsTheText)
{
    auto b = std::make_unique<Box>();
    b->box->setText(u"first line\nsecond line\nthird line"_qs);
    DocumentMessageSource source(b->box->document());
    EXPECT_EQ(source.read(3), u"fir"_qs);
    b->box->setText(QString());
    // The block in hand is finished, then the text ends where the document now ends.
    EXPECT_EQ(readAll(source, 4), u"st line"_qs);

    source.rewind();
    b->box->setText(u"new\ntext"_qs);
    EXPECT_EQ(source.read(5), u"new\r\n"_qs);
    b.reset();
    // The line break came with the next block, which is in hand already; nothing after it is read.
    EXPECT_EQ(readAll(source, 5), u"text"_qs);
    EXPECT_EQ(source.read(5), QString());
}

} // namespace
