// The copy of the message box's text: after any run of edits (keys typed into the real box, cursor
// inserts and removals, pastes, undo and redo, the whole text set or cleared) it equals the
// document's text, its 7bit verdict equals a scan of the box's Text(), and a source opened from it
// reads Text() in any part size, unchanged by edits made after it was opened.
#include "message/MessageEncoder.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/form.h"
#include "windows/MessageText.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

QString readAll(MessageSource& source, qsizetype maxChars)
{
    QString text;
    for (QString part = source.read(maxChars); !part.isEmpty(); part = source.read(maxChars)) {
        EXPECT_FALSE(part.back().isHighSurrogate()) << "a part ends inside a pair";
        text += part;
    }
    return text;
}

struct Box
{
    Box()
    {
        form.resize(400, 300);
        box->resize(380, 280);
        form.show();
    }

    QTextDocument* document() const { return box->document(); }
    QPlainTextEdit* editor() const { return static_cast<QPlainTextEdit*>(box->editor()); }

    forms::Form form;
    forms::EditBox* box = new forms::EditBox(&form, true);
    MessageText text{box->document()};
};

// Checks the copy against the document; returns false (after reporting) on the first difference.
bool matches(const Box& b, const std::string& after)
{
    const QString raw = b.document()->toRawText();
    if (b.text.raw() != raw) {
        ADD_FAILURE() << "copy differs from the document after " << after << ": " << b.text.raw().size()
                      << " against " << raw.size() << " characters";
        return false;
    }
    const bool expected = MessageEncoder::fitsSevenBit(b.box->Text());
    if (b.text.fitsSevenBit() != expected) {
        ADD_FAILURE() << "7bit verdict " << b.text.fitsSevenBit() << " after " << after;
        return false;
    }
    return true;
}

// Pieces chosen for what they do to lines and to the verdict: breaks of every kind, characters
// beyond ASCII (a pair among them), runs that push a line past 998 characters.
QString randomPiece(QRandomGenerator& random)
{
    static const QString pieces[] = {
        u"a"_qs, u"word "_qs, u"."_qs, u"\n"_qs, u"\r\n"_qs, u"\r"_qs, u"\u2029"_qs, u"\u2028"_qs,
        u"\u00E9"_qs, u"\u00A0"_qs, u"\U0001F600"_qs, u"\t"_qs,
    };
    const int pick = random.bounded(int(std::size(pieces)) + 2);
    if (pick == int(std::size(pieces))) {
        return QString(random.bounded(400, 1100), u'w');
    }
    if (pick == int(std::size(pieces)) + 1) {
        return QString(random.bounded(1, 40), u'x') + u"\n"_qs + QString(random.bounded(1, 40), u'y');
    }
    return pieces[pick];
}

int randomPosition(QRandomGenerator& random, const QTextDocument* document)
{
    return random.bounded(document->characterCount()); // 0 .. the end of the last block
}

// One edit, described for the failure message.
std::string randomEdit(Box& b, QRandomGenerator& random)
{
    QTextDocument* document = b.document();
    QWindow* window = b.form.windowHandle();
    switch (random.bounded(10)) {
    case 0: {
        QTextCursor cursor(document);
        cursor.setPosition(randomPosition(random, document));
        const QString piece = randomPiece(random);
        cursor.insertText(piece);
        return "an insert of " + std::to_string(piece.size());
    }
    case 1: {
        QTextCursor cursor(document);
        cursor.setPosition(randomPosition(random, document));
        cursor.setPosition(randomPosition(random, document), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        return "a removal";
    }
    case 2: {
        // A selection replaced in one step, as a paste over it.
        QTextCursor cursor(document);
        cursor.setPosition(randomPosition(random, document));
        cursor.setPosition(randomPosition(random, document), QTextCursor::KeepAnchor);
        b.editor()->setTextCursor(cursor);
        b.editor()->insertPlainText(randomPiece(random) + randomPiece(random));
        return "a paste over a selection";
    }
    case 3: {
        b.editor()->setFocus();
        QTextCursor cursor(document);
        cursor.setPosition(randomPosition(random, document));
        b.editor()->setTextCursor(cursor);
        static const Qt::Key keys[] = {Qt::Key_A, Qt::Key_Period, Qt::Key_Return, Qt::Key_Backspace,
                                       Qt::Key_Delete, Qt::Key_Space};
        const Qt::Key key = keys[random.bounded(int(std::size(keys)))];
        QTest::keyClick(window, key);
        return "key " + std::to_string(int(key));
    }
    case 4: {
        b.editor()->setFocus();
        QTest::keyClick(window, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(window, Qt::Key_Up, Qt::ShiftModifier);
        QTest::sendKeyEvent(QTest::Click, b.editor(), Qt::Key_unknown, u"\u00FC"_qs, Qt::NoModifier);
        QTest::keyClicks(b.editor(), "ber");
        return "typing over a selection";
    }
    case 5:
        document->undo();
        return "undo";
    case 6:
        document->redo();
        return "redo";
    case 7: {
        // An edit block: several changes reported as one.
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        for (int i = 0; i < 3; ++i) {
            cursor.setPosition(randomPosition(random, document));
            cursor.insertText(randomPiece(random));
            cursor.setPosition(randomPosition(random, document));
            cursor.setPosition(randomPosition(random, document), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.endEditBlock();
        return "an edit block";
    }
    case 8: {
        QString text;
        for (int i = random.bounded(6); i > 0; --i) {
            text += randomPiece(random);
        }
        b.box->setText(text);
        return "the whole text set";
    }
    default: {
        QTextCursor cursor(document);
        cursor.select(QTextCursor::Document);
        cursor.insertText(randomPiece(random));
        return "everything replaced";
    }
    }
}

TEST(MessageText, StaysInStepThroughAnyEdits)
{
    for (quint32 seed = 1; seed <= 12; ++seed) {
        Box b;
        QRandomGenerator random(seed);
        for (int step = 0; step < 120; ++step) {
            const std::string edit = randomEdit(b, random);
            if (!matches(b, edit + " (seed " + std::to_string(seed) + ", step " + std::to_string(step) + ")")) {
                return;
            }
        }
    }
}

TEST(MessageText, VerdictFollowsWhatComesAndGoes)
{
    Box b;
    EXPECT_TRUE(b.text.fitsSevenBit()); // empty
    b.box->setText(u"plain\r\nlines"_qs);
    EXPECT_TRUE(b.text.fitsSevenBit());

    // One character beyond ASCII, then its removal.
    QTextCursor cursor(b.document());
    cursor.setPosition(3);
    cursor.insertText(u"\u00E9"_qs);
    EXPECT_FALSE(b.text.fitsSevenBit());
    cursor.deletePreviousChar();
    EXPECT_TRUE(b.text.fitsSevenBit());

    // A line grows to 999 characters, then is split in two by a line break.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString(998 - 5, u'w'));
    EXPECT_TRUE(b.text.fitsSevenBit()) << "998 characters fit";
    cursor.insertText(u"w"_qs);
    EXPECT_FALSE(b.text.fitsSevenBit());
    cursor.setPosition(b.document()->lastBlock().position() + 500);
    cursor.insertText(u"\n"_qs);
    EXPECT_TRUE(b.text.fitsSevenBit());
    // Joining the halves again (the separator removed) makes the long line anew.
    cursor.deletePreviousChar();
    EXPECT_FALSE(b.text.fitsSevenBit());
    b.document()->undo();
    EXPECT_TRUE(b.text.fitsSevenBit());

    // Separators are line breaks, not characters beyond ASCII; a no-break space is one.
    b.box->setText(QString());
    QTextCursor(b.document()).insertText(u"a\u2028b\u2029c"_qs);
    EXPECT_TRUE(b.text.fitsSevenBit());
    QTextCursor(b.document()).insertText(u"\u00A0"_qs);
    EXPECT_FALSE(b.text.fitsSevenBit());
    ASSERT_TRUE(matches(b, "the separators"));
}

TEST(MessageText, SourceReadsTextInAnyPartSizeAndKeepsItsSnapshot)
{
    Box b;
    // Inserted through a cursor, so separators inside a block stay as a paste made them.
    QTextCursor(b.document()).insertText(u"one\u2028two\u2029.three\n\U0001F600\U0001F600 end\n"_qs);
    const QString expected = b.box->Text();
    for (const qsizetype maxChars : {1, 2, 3, 5, 4096}) {
        auto source = b.text.open();
        EXPECT_FALSE(source->fitsSevenBit().value());
        EXPECT_EQ(readAll(*source, maxChars), expected) << maxChars;
        source->rewind();
        EXPECT_EQ(readAll(*source, maxChars), expected) << "again, " << maxChars;
    }

    auto source = b.text.open();
    EXPECT_EQ(source->read(3), u"one"_qs);
    b.box->setText(u"something else"_qs);
    EXPECT_EQ(readAll(*source, 4), expected.mid(3)) << "an opened source keeps the text it was opened on";
    EXPECT_TRUE(b.text.open()->fitsSevenBit().value());
}

} // namespace
