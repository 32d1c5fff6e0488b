// The edit box: its KeyPress by reference, Change, length limit, read-only lock and the text of
// the multi-line box.
#include "platform/forms/edit_box.h"
#include "platform/forms/form.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <gtest/gtest.h>

using namespace forms;

namespace {

struct Fixture {
    Form form;
    EditBox* box;
    explicit Fixture(bool multiLine = false)
    {
        form.Move(0, 0, 4500, 3000);
        box = new EditBox(&form, multiLine);
        box->Move(150, 150, 3000, multiLine ? 1500 : 300);
        form.Show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        box->SetFocus();
    }
    ~Fixture() { form.Unload(); }
    void type(Qt::Key key, const QString& text = {})
    {
        QTest::sendKeyEvent(QTest::KeyAction::Press, box->editor(), key, text, Qt::NoModifier);
    }
};

} // namespace

TEST(FormsEditBox, KeyPressGivesTheCodeByReferenceAndTheBoxGetsWhatTheHandlerLeft)
{
    struct Case {
        const char* name;
        Qt::Key key;
        const char* text;
        int expectedCode; // what the handler sees
        int replaceWith;  // -1 leaves it
        const char* result;
    };
    // The box starts as "ab" with the cursor at the end.
    const Case cases[] = {
        {"letter", Qt::Key_C, "c", 'c', -1, "abc"},
        {"changed", Qt::Key_C, "c", 'c', 'X', "abX"},
        {"cancelled", Qt::Key_C, "c", 'c', 0, "ab"},
        {"backspace", Qt::Key_Backspace, "\b", 8, -1, "a"},
        {"backspace cancelled", Qt::Key_Backspace, "\b", 8, 0, "ab"},
        {"made a backspace", Qt::Key_C, "c", 'c', 8, "a"},
        {"enter", Qt::Key_Return, "\r", 13, -1, "ab"},
        {"no-break space", Qt::Key_unknown, "\u00a0", 0xA0, -1, "ab\u00a0"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.box->setText(QStringLiteral("ab"));
        int seen = -1;
        QObject::connect(f.box, &EditBox::KeyPress, [&](std::int16_t& KeyAscii) {
            seen = KeyAscii;
            if (c.replaceWith >= 0) {
                KeyAscii = std::int16_t(c.replaceWith);
            }
        });
        f.type(c.key, QString::fromUtf8(c.text));
        EXPECT_EQ(seen, c.expectedCode) << c.name;
        EXPECT_EQ(f.box->Text(), QString::fromUtf8(c.result)) << c.name;
    }
}

TEST(FormsEditBox, KeysWithoutACharacterRaiseNoKeyPress)
{
    Fixture f;
    f.box->setText(QStringLiteral("ab"));
    QSignalSpy keys(f.box, &EditBox::KeyPress);
    f.type(Qt::Key_Left);
    EXPECT_EQ(keys.count(), 0);
    EXPECT_EQ(f.box->SelStart(), 1); // the arrow still moved the cursor
}

TEST(FormsEditBox, ChangeComesForEveryWriteAndForTyping)
{
    for (const bool multiLine : {false, true}) {
        Fixture f(multiLine);
        QSignalSpy change(f.box, &EditBox::Change);
        // Each write raises Change, also one that leaves the text as it was.
        const QString writes[] = {u"server"_qs, u"server"_qs, QString(), QString()};
        for (const QString& text : writes) {
            const qsizetype before = change.count();
            f.box->setText(text);
            EXPECT_EQ(change.count(), before + 1) << multiLine << " writing '" << text.toStdString() << "'";
        }
        const qsizetype before = change.count();
        f.type(Qt::Key_S, QStringLiteral("s"));
        EXPECT_EQ(change.count(), before + 1) << multiLine;
        EXPECT_EQ(f.box->Text(), QStringLiteral("s")) << multiLine;
    }
}

// Tab and Shift+Tab move the focus and are no key of the text: a handler that cancels every key
// cannot keep the focus in the box. A multi-line box that types its tabs reports them.
TEST(FormsEditBox, TabMovesTheFocusWithoutAKeyPress)
{
    struct Case {
        const char* name;
        bool multiLine;
        bool tabChangesFocus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool focusMoves;
        int codeSeen; // -1: no KeyPress
    };
    const Case cases[] = {
        {"one line, Tab", false, false, Qt::Key_Tab, Qt::NoModifier, true, -1},
        {"one line, Shift+Tab", false, false, Qt::Key_Backtab, Qt::ShiftModifier, true, -1},
        {"multi-line moving on, Tab", true, true, Qt::Key_Tab, Qt::NoModifier, true, -1},
        {"multi-line moving on, Shift+Tab", true, true, Qt::Key_Backtab, Qt::ShiftModifier, true, -1},
        {"multi-line typing tabs", true, false, Qt::Key_Tab, Qt::NoModifier, false, 9},
    };
    for (const Case& c : cases) {
        Fixture f(c.multiLine);
        if (auto* editor = qobject_cast<QPlainTextEdit*>(f.box->editor())) {
            editor->setTabChangesFocus(c.tabChangesFocus);
        }
        auto* other = new EditBox(&f.form);
        other->Move(150, 2000, 3000, 300);
        other->show();
        f.box->SetFocus();
        ASSERT_TRUE(f.box->editor()->hasFocus()) << c.name;
        int seen = -1;
        QObject::connect(f.box, &EditBox::KeyPress, [&](std::int16_t& KeyAscii) {
            seen = KeyAscii;
            KeyAscii = 0;
        });
        QTest::keyClick(f.box->editor(), c.key, c.modifiers);
        EXPECT_EQ(seen, c.codeSeen) << c.name;
        EXPECT_EQ(other->editor()->hasFocus(), c.focusMoves) << c.name;
        EXPECT_TRUE(f.box->Text().isEmpty()) << c.name;
    }
}

TEST(FormsEditBox, MaxLengthZeroMeansNoLimit)
{
    Fixture f;
    f.box->setMaxLength(0);
    const QString longText(40000, QLatin1Char('x'));
    f.box->setText(longText);
    f.type(Qt::Key_Y, QStringLiteral("y"));
    EXPECT_EQ(f.box->Text().size(), 40001);

    f.box->setText(QString());
    f.box->setMaxLength(3);
    for (const char* letter : {"a", "b", "c", "d"}) {
        f.type(Qt::Key_A, QString::fromLatin1(letter));
    }
    EXPECT_EQ(f.box->Text(), QStringLiteral("abc"));
}

TEST(FormsEditBox, LockedBoxKeepsFocusAndSelectionButRefusesTyping)
{
    for (const bool multiLine : {false, true}) {
        Fixture f(multiLine);
        f.box->setText(QStringLiteral("locked text"));
        f.box->setLocked(true);
        QSignalSpy keys(f.box, &EditBox::KeyPress);
        f.type(Qt::Key_Z, QStringLiteral("z"));
        EXPECT_EQ(keys.count(), 1) << multiLine; // the key is still reported
        EXPECT_EQ(f.box->Text(), QStringLiteral("locked text")) << multiLine;
        EXPECT_TRUE(f.box->editor()->hasFocus()) << multiLine;
        f.box->setSelStart(0);
        f.box->setSelLength(6);
        EXPECT_EQ(f.box->SelText(), QStringLiteral("locked")) << multiLine;
        QTest::keyClick(f.box->editor(), Qt::Key_End, Qt::ShiftModifier);
        EXPECT_EQ(f.box->SelLength(), 11) << multiLine; // extended with the keyboard
        f.box->setLocked(false);
        f.type(Qt::Key_Z, QStringLiteral("z"));
        EXPECT_EQ(f.box->Text(), QStringLiteral("z")) << multiLine; // typed over the selection
    }
}

TEST(FormsEditBox, MultiLineTextUsesCrLfAndKeepsNoBreakSpaces)
{
    Fixture f(true);
    auto* editor = qobject_cast<QPlainTextEdit*>(f.box->editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    f.box->setText(QStringLiteral("one\r\ntwo\nthree\u00a0four"));
    EXPECT_EQ(f.box->Text(), QStringLiteral("one\r\ntwo\r\nthree\u00a0four"));
    f.box->setText(QString());
    f.type(Qt::Key_A, QStringLiteral("a"));
    f.type(Qt::Key_Return, QStringLiteral("\r"));
    f.type(Qt::Key_Return, QStringLiteral("\r"));
    f.type(Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(f.box->Text(), QStringLiteral("a\r\n\r\nb"));
    // A long line wraps at the edge without becoming two lines.
    f.box->setText(QString(400, QLatin1Char('w')));
    EXPECT_EQ(f.box->Text(), QString(400, QLatin1Char('w')));
    EXPECT_GT(editor->document()->firstBlock().layout()->lineCount(), 1);
}

TEST(FormsEditBox, FocusAndMouseEventsComeFromTheInnerEditor)
{
    Fixture f;
    auto* other = new EditBox(&f.form);
    other->Move(150, 1500, 3000, 300);
    other->show();
    QSignalSpy got(other, &Control::GotFocus);
    QSignalSpy lost(f.box, &Control::LostFocus);
    QSignalSpy down(other, &Control::MouseDown);
    QTest::mouseClick(f.form.windowHandle(), Qt::LeftButton, {}, QPoint(20, 105));
    EXPECT_EQ(got.count(), 1);
    EXPECT_EQ(lost.count(), 1);
    ASSERT_EQ(down.count(), 1);
    EXPECT_FLOAT_EQ(down.first().at(2).toFloat(), 150); // 10 pixels into the box
    EXPECT_FLOAT_EQ(down.first().at(3).toFloat(), 75);
}

TEST(FormsEditBox, OneMoveOverTheMultiLineBoxIsOneMouseMove)
{
    Fixture f(true);
    QSignalSpy moves(f.box, &Control::MouseMove);
    QSignalSpy downs(f.box, &Control::MouseDown);
    QTest::mouseMove(f.form.windowHandle(), QPoint(40, 40));
    QTest::mouseClick(f.form.windowHandle(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(downs.count(), 1);
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_FLOAT_EQ(moves.first().at(2).toFloat(), 450); // 30 pixels into the box
}

namespace {

// A part of the text as the user or a paste puts it in, with its own format so that the document
// keeps it as a fragment of its own.
struct TextRun
{
    QString text;
    bool bold = false;
};

void fillDocument(QTextDocument* doc, const QList<TextRun>& runs)
{
    doc->clear();
    QTextCursor cursor(doc);
    for (const TextRun& run : runs) {
        QTextCharFormat format;
        format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
        cursor.insertText(run.text, format);
    }
}

// The box's text as three passes over the raw text gave it.
QString textByReplacing(const QTextDocument* doc)
{
    QString text = doc->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

bool onlySpaces(const QString& text)
{
    return text.count(QLatin1Char(' ')) == text.size();
}

} // namespace

TEST(FormsEditBox, BlankAndTextOfTheMultiLineBoxAgreeWithTheWholeText)
{
    const QList<QList<TextRun>> cases = {
        {},
        {{u"   "_qs}},
        {{u"  "_qs}, {u"  "_qs, true}},          // blank across two fragments
        {{u"  "_qs}, {u" x"_qs, true}},          // the first other character in a later fragment
        {{u"\n"_qs}},                            // only a line break is not blank
        {{u"  \n  "_qs}},
        {{u" \u2028 "_qs}},                      // a line separator inside the block
        {{u"\u2029"_qs}},
        {{u"\u00A0"_qs}},                        // a no-break space is not a space
        {{u"\t"_qs}},
        {{u" a"_qs}},
        {{u"one\u2028two\nthree\u00A0four \U0001F600\n"_qs}, {u"\n\nlast"_qs, true}},
    };
    Fixture f(true);
    QTextDocument* doc = f.box->document();
    ASSERT_NE(doc, nullptr);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        fillDocument(doc, cases[i]);
        const QString whole = textByReplacing(doc);
        EXPECT_EQ(f.box->Text(), whole) << "case " << i;
        EXPECT_EQ(f.box->isBlank(), onlySpaces(whole)) << "case " << i;
    }

    Fixture line;
    EXPECT_EQ(line.box->document(), nullptr);
    for (const QString& text : {QString(), u"  "_qs, u" x "_qs, u"\u00A0"_qs}) {
        line.box->setText(text);
        EXPECT_EQ(line.box->isBlank(), onlySpaces(text)) << text.toStdString();
    }
}

// Word wrap looks for a word boundary across the rest of an unbroken run for every line it wraps
// (a pasted run of a million characters held the window for a minute). While the text holds a run
// too long to wrap at a word, the box wraps anywhere; ordinary text keeps word wrap. The pasted
// text stays exact either way.
TEST(FormsEditBox, LongUnbrokenRunWrapsAnywhereAndOrdinaryTextAtWords)
{
    Fixture f(true);
    auto* editor = qobject_cast<QPlainTextEdit*>(f.box->editor());
    ASSERT_NE(editor, nullptr);
    const auto wrap = [&] { return editor->document()->defaultTextOption().wrapMode(); };
    f.box->setText(u"Dear Bob,\r\nsome words that wrap at word boundaries\r\n"_qs);
    EXPECT_EQ(wrap(), QTextOption::WrapAtWordBoundaryOrAnywhere);

    const QString run(100000, u'x');
    QApplication::clipboard()->setText(run);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(wrap(), QTextOption::WrapAnywhere);
    EXPECT_TRUE(f.box->Text() == u"Dear Bob,\r\nsome words that wrap at word boundaries\r\n"_qs + run);

    // Undoing the paste takes the run away, and word wrap comes back.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.box->Text(), u"Dear Bob,\r\nsome words that wrap at word boundaries\r\n"_qs);
    EXPECT_EQ(wrap(), QTextOption::WrapAtWordBoundaryOrAnywhere);

    // A long line of words is ordinary text.
    f.box->setText(u"word "_qs.repeated(20000));
    EXPECT_EQ(wrap(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// A paste goes in as one insertion of its text: it replaces the selection, each of its line ends
// (LF or CR LF) becomes a line of the box, the cursor ends after it, and one undo takes it back.
TEST(FormsEditBox, PasteReplacesTheSelectionInOneStepAndKeepsItsLines)
{
    Fixture f(true);
    auto* editor = qobject_cast<QPlainTextEdit*>(f.box->editor());
    ASSERT_NE(editor, nullptr);
    f.box->setText(u"Dear Bob,\r\nOLD\r\nAnn"_qs);
    editor->setTextCursor(editor->document()->find(u"OLD"_qs));
    QApplication::clipboard()->setText(u"one\ntwo\r\n\r\nthree "_qs);
    QSignalSpy changes(f.box, &EditBox::Change);

    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.box->Text(), u"Dear Bob,\r\none\r\ntwo\r\n\r\nthree \r\nAnn"_qs);
    EXPECT_GE(changes.count(), 1);
    const QTextCursor cursor = editor->textCursor();
    EXPECT_FALSE(cursor.hasSelection());
    EXPECT_EQ(cursor.block().text(), u"three "_qs);
    EXPECT_EQ(cursor.positionInBlock(), 6);

    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.box->Text(), u"Dear Bob,\r\nOLD\r\nAnn"_qs);
}

// A very long line keeps what Qt laid out between changes; an edit inside it, or a new width, must
// still show the line as it now is: typed characters land where the cursor is, the line is laid
// out afresh, and the text stays exact.
TEST(FormsEditBox, LongPastedLineFollowsLaterEditsAndWidths)
{
    Fixture f(true);
    auto* editor = qobject_cast<QPlainTextEdit*>(f.box->editor());
    ASSERT_NE(editor, nullptr);
    const QString narrow(30000, u'i');
    QApplication::clipboard()->setText(narrow);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    const QTextBlock block = editor->document()->firstBlock();
    const int narrowLines = block.layout()->lineCount();
    ASSERT_GT(narrowLines, 1);

    // Half of it replaced by wider letters: more lines, the cursor after them, in view.
    QTextCursor half(editor->document());
    half.setPosition(15000, QTextCursor::KeepAnchor);
    editor->setTextCursor(half);
    QApplication::clipboard()->setText(QString(15000, u'W'));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_GT(editor->document()->firstBlock().layout()->lineCount(), narrowLines);
    QTest::keyClicks(editor, u"ab"_qs);
    EXPECT_TRUE(f.box->Text() == QString(15000, u'W') + u"ab"_qs + QString(15000, u'i'));
    EXPECT_TRUE(editor->viewport()->rect().contains(editor->cursorRect().center()));

    // Twice as wide: about half as many lines.
    const int before = editor->document()->firstBlock().layout()->lineCount();
    f.box->Move(150, 150, 6000, 1500);
    QApplication::processEvents();
    EXPECT_LT(editor->document()->firstBlock().layout()->lineCount(), before * 3 / 4);
    EXPECT_TRUE(f.box->Text() == QString(15000, u'W') + u"ab"_qs + QString(15000, u'i'));
}
