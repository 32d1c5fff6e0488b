// The flat text field, driven with real Qt events on a form shown offscreen: its layout, stored
// properties, keys, focus look, hover and pointer capture.
#include "controls/TextBox.h"

#include "controls/Accessibility.h"

#include "platform/forms/edit_box.h"
#include "platform/forms/form.h"
#include "platform/forms/shape.h"
#include "platform/pointer_capture.h"
#include "support/recording_api.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using forms::twipsToPixels;

namespace {

constexpr std::uint32_t kNormal = 0x00000000u;
constexpr std::uint32_t kHighlight = 0x00B06000u;

// Where the compose window puts its fields, in twips.
constexpr float kFieldLeft = 2640;
constexpr float kFieldWidth = 2895;
constexpr float kFirstTop = 600;
constexpr float kSecondTop = 1080;

QLineEdit* lineOf(TextBox* field)
{
    return qobject_cast<QLineEdit*>(field->innerBox()->editor());
}

// The colour a field shows: the surface and the inner box always change together.
std::uint32_t shownColour(TextBox* field)
{
    EXPECT_EQ(field->innerBox()->BackColor(), field->BackColor());
    return field->BackColor();
}

// Keys go where the focus is, as from a keyboard.
void typeText(const QString& text)
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, text);
}

void typeKey(Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key);
}

// Two fields built from the compose window's layout ("text" = "") on a black form, as a person sees
// them: the window shown and active.
class TextBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.setBackColor(0x00000000u);
        form.Move(0, 0, 6000, 3000);
        txtFirst = placeField(kFirstTop);
        txtSecond = placeField(kSecondTop);
        // Like the compose window's message box: somewhere for the focus to be other than a field.
        txtMessage = new forms::EditBox(&form, true);
        txtMessage->Move(240, 1800, 2000, 900);
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        window = form.windowHandle();
        // The window gave its first field the focus as it opened; tests start from neither field.
        txtMessage->SetFocus();
        ASSERT_TRUE(txtMessage->editor()->hasFocus());
        ASSERT_EQ(shownColour(txtFirst), kNormal);
    }

    TextBox* placeField(float top)
    {
        auto* field = new TextBox(&form);
        forms::PropertyBag bag{{QStringLiteral("text"), QString()}};
        field->buildFromLayout(bag);
        field->Move(kFieldLeft, top, kFieldWidth, 330);
        return field;
    }

    // A point given in pixels relative to a field's surface, in the window's coordinates.
    QPoint at(TextBox* field, int x, int y) const { return field->mapTo(&form, QPoint(x, y)); }
    QPoint overFrame(TextBox* field) const { return at(field, 2, 2); }
    QPoint overInnerBox(TextBox* field) const { return at(field, 60, 10); }
    // Far from both fields.
    QPoint away() const { return QPoint(20, 20); }

    void hover(TextBox* field) { QTest::mouseMove(window, overFrame(field)); }
    void clickInto(TextBox* field)
    {
        QTest::mouseClick(window, Qt::LeftButton, {}, overInnerBox(field));
    }

    forms::Form form;
    TextBox* txtFirst = nullptr;
    TextBox* txtSecond = nullptr;
    forms::EditBox* txtMessage = nullptr;
    QWindow* window = nullptr;
};

TEST_F(TextBoxTest, ResizeForcesOneLineHeightAndLaysOutFrameAndInnerBox)
{
    struct Case {
        float width;
        float height;
    };
    const Case cases[] = {{2895, 330}, {2895, 675}, {2760, 100}, {1500, 2000}};
    for (const Case& c : cases) {
        txtFirst->Move(kFieldLeft, kFirstTop, c.width, c.height);
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_FLOAT_EQ(txtFirst->Width(), c.width);
        EXPECT_FLOAT_EQ(txtFirst->Height(), 330);
        const forms::Shape* frame = txtFirst->frame();
        EXPECT_FLOAT_EQ(frame->Left(), 0);
        EXPECT_FLOAT_EQ(frame->Top(), 0);
        EXPECT_FLOAT_EQ(frame->Width(), c.width);
        EXPECT_FLOAT_EQ(frame->Height(), 330);
        const forms::EditBox* box = txtFirst->innerBox();
        EXPECT_FLOAT_EQ(box->Left(), 80);
        EXPECT_FLOAT_EQ(box->Top(), 60);
        EXPECT_FLOAT_EQ(box->Width(), c.width - 160);
        EXPECT_FLOAT_EQ(box->Height(), 210);
        // What is on the screen: the pixels the twips stand for.
        EXPECT_EQ(txtFirst->size(), QSize(twipsToPixels(c.width), twipsToPixels(330)));
        EXPECT_EQ(frame->geometry(), QRect(0, 0, twipsToPixels(c.width), twipsToPixels(330)));
        EXPECT_EQ(box->geometry(), QRect(twipsToPixels(80), twipsToPixels(60),
                                         twipsToPixels(c.width - 160), twipsToPixels(210)));
    }
}

TEST_F(TextBoxTest, FieldNobodySizedTakesItsDesignWidthAtOneLineHeight)
{
    auto* field = new TextBox(&form);
    field->placeNew();
    field->show();
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(field->Width(), 2760);
    EXPECT_FLOAT_EQ(field->Height(), 330);
    EXPECT_FLOAT_EQ(field->innerBox()->Width(), 2600);
    // A field new on a window keeps showing its design text.
    EXPECT_EQ(field->Text(), QStringLiteral("text box"));
    EXPECT_EQ(field->innerBox()->Text(), QStringLiteral("Text Box"));
    EXPECT_EQ(field->Enabled(), forms::True);
    EXPECT_EQ(shownColour(field), kNormal);
    EXPECT_EQ(field->innerBox()->ForeColor(), 0x00FFFFFFu);
    EXPECT_EQ(field->eventNames(), QStringList({QStringLiteral("EnterPressed"), QStringLiteral("Change"),
                                                QStringLiteral("KeyPressed"),
                                                QStringLiteral("FocusReceived")}));
}

TEST(TextBoxProperties, ReadFromLayoutsWithoutMarkingAnythingChanged)
{
    struct Case {
        const char* name;
        forms::PropertyBag bag;
        QString text;
        std::int16_t enabled;
        std::int16_t maxLength;
    };
    const Case cases[] = {
        {"compose window", {{QStringLiteral("text"), QString()}}, QString(), forms::True, 0},
        {"nothing stored", {}, QStringLiteral("text box"), forms::True, 0},
        {"all stored",
         {{QStringLiteral("TEXT"), QStringLiteral("smtp.example")},
          {QStringLiteral("enabled"), int(forms::False)},
          {QStringLiteral("maxlength"), 12}},
         QStringLiteral("smtp.example"), forms::False, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBox field;
        QSignalSpy marked(&field, &forms::UserControl::propertyChanged);
        forms::PropertyBag bag = c.bag;
        field.buildFromLayout(bag);
        EXPECT_EQ(marked.count(), 0);
        EXPECT_EQ(field.Text(), c.text);
        EXPECT_EQ(field.innerBox()->Text(), c.text);
        EXPECT_EQ(field.Enabled(), c.enabled);
        EXPECT_EQ(field.innerBox()->Locked(), c.enabled != forms::True);
        EXPECT_EQ(field.MaxLength(), c.maxLength);
        EXPECT_EQ(field.innerBox()->MaxLength(), c.maxLength);
    }
}

TEST(TextBoxProperties, WrittenInOrderAndOnlyWhereTheyDifferFromTheDefaults)
{
    TextBox field;
    forms::PropertyBag layout;
    field.buildFromLayout(layout);
    forms::PropertyBag untouched;
    field.saveLayout(untouched);
    EXPECT_EQ(untouched.count(), 0);

    field.setText(QString());
    forms::PropertyBag textOnly;
    field.saveLayout(textOnly);
    EXPECT_EQ(textOnly.names(), QStringList({QStringLiteral("Text")}));

    field.setText(QStringLiteral("mail.example"));
    field.setEnabled(false);
    field.setMaxLength(40);
    forms::PropertyBag all;
    field.saveLayout(all);
    EXPECT_EQ(all.names(), QStringList({QStringLiteral("Text"), QStringLiteral("Enabled"),
                                        QStringLiteral("MaxLength")}));

    TextBox copy;
    copy.buildFromLayout(all);
    EXPECT_EQ(copy.Text(), QStringLiteral("mail.example"));
    EXPECT_EQ(copy.Enabled(), forms::False);
    EXPECT_EQ(copy.MaxLength(), 40);
}

TEST(TextBoxProperties, SetterStoresThenMarksTheKeyThenAppliesToTheInnerBox)
{
    struct Case {
        const char* key;
        std::function<void(TextBox&)> write;
        // Whether the field reports the new value and whether the inner box shows it yet.
        std::function<bool(TextBox&)> stored;
        std::function<bool(TextBox&)> applied;
    };
    const Case cases[] = {
        {"Text", [](TextBox& f) { f.setText(QStringLiteral("new")); },
         [](TextBox& f) { return f.Text() == QStringLiteral("new"); },
         [](TextBox& f) { return f.innerBox()->Text() == QStringLiteral("new"); }},
        {"MaxLength", [](TextBox& f) { f.setMaxLength(7); },
         [](TextBox& f) { return f.MaxLength() == 7; },
         [](TextBox& f) { return f.innerBox()->MaxLength() == 7; }},
        {"Enabled", [](TextBox& f) { f.setEnabled(false); },
         [](TextBox& f) { return f.Enabled() == forms::False; },
         [](TextBox& f) { return f.innerBox()->Locked(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TextBox field;
        forms::PropertyBag layout{{QStringLiteral("text"), QStringLiteral("old")}};
        field.buildFromLayout(layout);
        QStringList marked;
        bool storedWhenMarked = false;
        bool appliedWhenMarked = true;
        QObject::connect(&field, &forms::UserControl::propertyChanged, [&](const QString& name) {
            marked.append(name);
            storedWhenMarked = c.stored(field);
            appliedWhenMarked = c.applied(field);
        });
        c.write(field);
        EXPECT_EQ(marked, QStringList({QString::fromLatin1(c.key)}));
        EXPECT_TRUE(storedWhenMarked);
        EXPECT_FALSE(appliedWhenMarked);
        EXPECT_TRUE(c.applied(field));
    }
}

TEST_F(TextBoxTest, WritingTextRaisesChangeAndTypingChangesTextWithoutMarkingIt)
{
    QStringList seen;
    QObject::connect(txtFirst, &forms::UserControl::propertyChanged,
            [&](const QString& name) { seen.append(QStringLiteral("marked ") + name); });
    QObject::connect(txtFirst, &TextBox::Change,
            [&] { seen.append(QStringLiteral("Change ") + txtFirst->Text()); });

    txtFirst->setText(QStringLiteral("relay"));
    EXPECT_EQ(seen, QStringList({QStringLiteral("marked Text"), QStringLiteral("Change relay")}));

    seen.clear();
    txtFirst->SetFocus();
    typeText(QStringLiteral("25"));
    EXPECT_EQ(seen, QStringList({QStringLiteral("Change relay2"), QStringLiteral("Change relay25")}));
    EXPECT_EQ(txtFirst->Text(), QStringLiteral("relay25"));
}

// A KeyPressed handler that puts `replacement` in place of the code it gets (or leaves it alone
// when replacement is -1); what the box and the events make of a typed key.
TEST_F(TextBoxTest, KeysRaiseKeyPressedAndEnterBecomesEnterPressed)
{
    struct Case {
        const char* name;
        Qt::Key key;
        int replacement;
        std::int16_t codeSeen;
        int enterPressed;
        QString textAfter;
        bool boxSawEnter;
    };
    const Case cases[] = {
        {"letter", Qt::Key_A, -1, 'a', 0, QStringLiteral("ba"), false},
        {"Enter", Qt::Key_Return, -1, 13, 1, QStringLiteral("b"), false},
        {"Backspace", Qt::Key_Backspace, -1, 8, 0, QString(), false},
        {"Enter changed to x", Qt::Key_Return, 'x', 13, 0, QStringLiteral("bx"), false},
        {"letter changed to Enter", Qt::Key_A, 13, 'a', 1, QStringLiteral("b"), false},
        {"letter changed to another", Qt::Key_A, 'z', 'a', 0, QStringLiteral("bz"), false},
        {"letter cancelled", Qt::Key_A, 0, 'a', 0, QStringLiteral("b"), false},
        {"Enter cancelled", Qt::Key_Return, 0, 13, 0, QStringLiteral("b"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBox* field = placeField(1560);
        field->show();
        field->setText(QStringLiteral("b"));
        field->SetFocus();
        lineOf(field)->end(false);
        QList<std::int16_t> codes;
        QObject::connect(field, &TextBox::KeyPressed, [&](std::int16_t& intKeyAscii) {
            codes.append(intKeyAscii);
            if (c.replacement >= 0) {
                intKeyAscii = std::int16_t(c.replacement);
            }
        });
        QSignalSpy enter(field, &TextBox::EnterPressed);
        QSignalSpy boxEnter(lineOf(field), &QLineEdit::returnPressed);

        typeKey(c.key);

        EXPECT_EQ(codes, QList<std::int16_t>({c.codeSeen}));
        EXPECT_EQ(enter.count(), c.enterPressed);
        EXPECT_EQ(field->Text(), c.textAfter);
        EXPECT_EQ(boxEnter.count() > 0, c.boxSawEnter);
        delete field;
    }
}

TEST_F(TextBoxTest, LockedFieldRefusesTypingButStillTakesTextLightsAndFocuses)
{
    txtFirst->setText(QStringLiteral("fixed"));
    txtFirst->setEnabled(false);
    int keys = 0;
    QObject::connect(txtFirst, &TextBox::KeyPressed, [&](std::int16_t&) { ++keys; });
    QSignalSpy enter(txtFirst, &TextBox::EnterPressed);
    QSignalSpy focus(txtFirst, &TextBox::FocusReceived);
    QSignalSpy boxEnter(lineOf(txtFirst), &QLineEdit::returnPressed);

    clickInto(txtFirst);
    EXPECT_TRUE(lineOf(txtFirst)->hasFocus());
    EXPECT_EQ(shownColour(txtFirst), kHighlight);
    EXPECT_EQ(focus.count(), 0);

    typeText(QStringLiteral("abc"));
    typeKey(Qt::Key_Backspace);
    typeKey(Qt::Key_Return);
    EXPECT_EQ(keys, 0);
    EXPECT_EQ(enter.count(), 0);
    // Enter is not swallowed: it reaches the (read-only) box.
    EXPECT_EQ(boxEnter.count(), 1);
    EXPECT_EQ(txtFirst->Text(), QStringLiteral("fixed"));

    QSignalSpy change(txtFirst, &TextBox::Change);
    txtFirst->setText(QStringLiteral("set"));
    EXPECT_EQ(change.count(), 1);
    EXPECT_EQ(txtFirst->Text(), QStringLiteral("set"));

    // Unlocked again, the same field types and raises its events.
    txtFirst->setEnabled(true);
    typeKey(Qt::Key_S);
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(txtFirst->Text(), QStringLiteral("sets"));
}

TEST_F(TextBoxTest, ALockedFieldLooksLockedAndIsReadOnlyNotEditableToAScreenReader)
{
    constexpr std::uint32_t kWhite = 0x00FFFFFFu;
    constexpr std::uint32_t kFrame = 0x00808080u;
    constexpr std::uint32_t kDimFrame = 0x00404040u;
    constexpr std::uint32_t kDimText = 0x00808080u;
    txtFirst->setText(QStringLiteral("https://id.example.org/auth"));
    const auto look = [&] {
        return std::pair{txtFirst->frame()->BorderColor(), txtFirst->innerBox()->ForeColor()};
    };
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(lineOf(txtFirst));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->state().editable);
    EXPECT_FALSE(reader->state().readOnly);
    EXPECT_EQ(look(), std::pair(kFrame, kWhite));

    txtFirst->setEnabled(false);
    EXPECT_EQ(look(), std::pair(kDimFrame, kDimText));
    // Lit by the pointer or the focus, the text is white again, where dimmed it would not read.
    hover(txtFirst);
    ASSERT_EQ(shownColour(txtFirst), kHighlight);
    EXPECT_EQ(look(), std::pair(kDimFrame, kWhite));
    QTest::mouseMove(window, away());
    ASSERT_EQ(shownColour(txtFirst), kNormal);
    EXPECT_EQ(look(), std::pair(kDimFrame, kDimText));
    // A screen reader hears it read-only and not editable, and can still read its text.
    reader = QAccessible::queryAccessibleInterface(lineOf(txtFirst));
    EXPECT_EQ(reader->role(), QAccessible::EditableText);
    EXPECT_FALSE(reader->state().editable);
    EXPECT_TRUE(reader->state().readOnly);
    ASSERT_NE(reader->textInterface(), nullptr);
    EXPECT_EQ(reader->textInterface()->text(0, reader->textInterface()->characterCount()),
              QStringLiteral("https://id.example.org/auth"));
    EXPECT_EQ(reader->editableTextInterface(), nullptr);

    // A password field, made as the windows make theirs, locked the same way tells the lock too.
    txtSecond->setSecret(true);
    Accessibility::keepSecret(lineOf(txtSecond));
    txtSecond->setEnabled(false);
    QAccessibleInterface* secret = QAccessible::queryAccessibleInterface(lineOf(txtSecond));
    EXPECT_FALSE(secret->state().editable);
    EXPECT_TRUE(secret->state().readOnly);
    EXPECT_TRUE(secret->state().passwordEdit);
    txtSecond->setEnabled(true);
    EXPECT_TRUE(secret->state().editable);
    EXPECT_FALSE(secret->state().readOnly);

    txtFirst->setEnabled(true);
    EXPECT_EQ(look(), std::pair(kFrame, kWhite));
    reader = QAccessible::queryAccessibleInterface(lineOf(txtFirst));
    EXPECT_TRUE(reader->state().editable);
    EXPECT_FALSE(reader->state().readOnly);
    ASSERT_NE(reader->editableTextInterface(), nullptr);
}

TEST_F(TextBoxTest, MaxLengthLimitsTypingAndZeroOrLessMeansNoLimit)
{
    struct Case {
        std::int16_t maxLength;
        QString textAfter;
    };
    const Case cases[] = {{3, QStringLiteral("abc")},
                          {0, QStringLiteral("abcdefgh")},
                          {-1, QStringLiteral("abcdefgh")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxLength);
        txtFirst->setText(QString());
        txtFirst->setMaxLength(c.maxLength);
        // Passed on to the box unchecked, sign and all.
        EXPECT_EQ(txtFirst->innerBox()->MaxLength(), int(c.maxLength));
        txtFirst->SetFocus();
        typeText(QStringLiteral("abcdefgh"));
        EXPECT_EQ(txtFirst->Text(), c.textAfter);
    }
}

TEST_F(TextBoxTest, FocusLightsTheFieldAndRaisesFocusReceivedAndLosingItResetsTheLook)
{
    QSignalSpy focus(txtFirst, &TextBox::FocusReceived);
    // Focus given to the field itself goes on to its inner box.
    txtFirst->SetFocus();
    EXPECT_TRUE(lineOf(txtFirst)->hasFocus());
    EXPECT_EQ(focus.count(), 1);
    EXPECT_EQ(shownColour(txtFirst), kHighlight);
    EXPECT_EQ(shownColour(txtSecond), kNormal);

    txtSecond->SetFocus();
    EXPECT_EQ(shownColour(txtFirst), kNormal);
    EXPECT_EQ(shownColour(txtSecond), kHighlight);
    EXPECT_EQ(focus.count(), 1);
}

TEST_F(TextBoxTest, HoverLightsTheFieldAndTakesTheCapture)
{
    RecordingApi api;
    const QPoint points[] = {overFrame(txtFirst), overInnerBox(txtFirst)};
    for (const QPoint& point : points) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        QTest::mouseMove(window, point);
        EXPECT_EQ(shownColour(txtFirst), kHighlight);
        EXPECT_EQ(win32::captureHolder(), txtFirst->hWnd());
        // The surface and the inner box really show the highlight.
        const QImage shot = txtFirst->grab().toImage();
        EXPECT_EQ(shot.pixelColor(2, 2), forms::toQColor(kHighlight));
        EXPECT_EQ(shot.pixelColor(120, 8), forms::toQColor(kHighlight));
        EXPECT_EQ(shot.pixelColor(0, 0), forms::toQColor(0x00808080u)); // the frame

        QTest::mouseMove(window, away());
        EXPECT_EQ(shownColour(txtFirst), kNormal);
        EXPECT_EQ(win32::captureHolder(), 0);
    }
    const QString capture = QStringLiteral("SetCapture(%1)").arg(txtFirst->hWnd());
    EXPECT_EQ(api.only({QStringLiteral("SetCapture"), QStringLiteral("ReleaseCapture"),
                        QStringLiteral("Sleep")}),
              QStringList({capture, QStringLiteral("Sleep(50)"), QStringLiteral("ReleaseCapture()"),
                           capture, QStringLiteral("Sleep(50)"), QStringLiteral("ReleaseCapture()")}));
}

TEST_F(TextBoxTest, LeaveTestIsStrictSoTheEdgesCountAsInside)
{
    // Surface pixels; the surface is W x H pixels, and pixel W (or H) lies exactly on the edge
    // X = Width (Y = Height) in twips.
    const int w = txtFirst->width();
    const int h = txtFirst->height();
    ASSERT_FLOAT_EQ(forms::pixelsToTwips(w), txtFirst->Width());
    ASSERT_FLOAT_EQ(forms::pixelsToTwips(h), txtFirst->Height());
    struct Case {
        int x;
        int y;
        bool inside;
    };
    const Case cases[] = {{w, 5, true},   {5, h, true},      {w, h, true},   {0, 0, true},
                          {w + 1, 5, false}, {5, h + 1, false}, {-1, 5, false}, {5, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        hover(txtFirst);
        ASSERT_EQ(win32::captureHolder(), txtFirst->hWnd());
        QTest::mouseMove(window, at(txtFirst, c.x, c.y));
        EXPECT_EQ(shownColour(txtFirst), c.inside ? kHighlight : kNormal);
        EXPECT_EQ(win32::captureHolder(), c.inside ? txtFirst->hWnd() : 0);
        QTest::mouseMove(window, away());
    }
}

TEST_F(TextBoxTest, InnerBoxMovesAreComparedInTheInnerBoxsOwnCoordinates)
{
    forms::EditBox* box = txtFirst->innerBox();
    QSignalSpy boxMoves(box, &forms::Control::MouseMove);
    hover(txtFirst);
    // Another control took the capture away, so the inner box reports the next moves itself.
    win32::ReleaseCapture();
    QTest::mouseMove(window, overInnerBox(txtFirst));
    ASSERT_FALSE(boxMoves.isEmpty());
    const QList<QVariant> move = boxMoves.last();
    // The box sits 80 x 60 twips in, which on the screen is whole pixels.
    EXPECT_FLOAT_EQ(move.at(2).toFloat(), forms::pixelsToTwips(60 - box->x()));
    EXPECT_FLOAT_EQ(move.at(3).toFloat(), forms::pixelsToTwips(10 - box->y()));
    EXPECT_EQ(shownColour(txtFirst), kHighlight);

    // A report at inner X -10 lies 70 twips into the surface, yet it is compared as it stands
    // (for example while a drag that began in the box carries on past its left edge).
    emit box->MouseMove(1, 0, -10, 100);
    EXPECT_EQ(shownColour(txtFirst), kNormal);
}

TEST_F(TextBoxTest, FocusedFieldKeepsItsHighlightAndCaptureWhenThePointerLeaves)
{
    RecordingApi api;
    hover(txtFirst);
    clickInto(txtFirst);
    ASSERT_TRUE(lineOf(txtFirst)->hasFocus());
    QTest::mouseMove(window, away());
    QTest::mouseMove(window, overFrame(txtSecond));
    EXPECT_EQ(shownColour(txtFirst), kHighlight);
    EXPECT_EQ(win32::captureHolder(), txtFirst->hWnd());
    // The second field gets no moves while the first holds the capture.
    EXPECT_EQ(shownColour(txtSecond), kNormal);
    EXPECT_TRUE(api.only({QStringLiteral("Sleep")}).isEmpty());

    // Tab-like focus change, no press: the first field's inner box loses the focus and gives up
    // the capture itself.
    api.clear();
    txtSecond->SetFocus();
    EXPECT_EQ(shownColour(txtFirst), kNormal);
    EXPECT_EQ(win32::captureHolder(), 0);
    EXPECT_EQ(api.only({QStringLiteral("SetCapture"), QStringLiteral("ReleaseCapture")}),
              QStringList({QStringLiteral("ReleaseCapture()")}));

    // Its hover flag went with the focus: the next move over it lights it and captures again.
    QTest::mouseMove(window, overFrame(txtFirst));
    EXPECT_EQ(shownColour(txtFirst), kHighlight);
    EXPECT_EQ(win32::captureHolder(), txtFirst->hWnd());
}

TEST_F(TextBoxTest, TypingAfterClickingIntoAnotherFieldLandsInThatField)
{
    hover(txtFirst);
    clickInto(txtFirst);
    typeText(QStringLiteral("from"));
    // On its way to the second field the pointer stays captured by the focused first field.
    QTest::mouseMove(window, overInnerBox(txtSecond));
    ASSERT_EQ(win32::captureHolder(), txtFirst->hWnd());

    clickInto(txtSecond);
    typeText(QStringLiteral("to"));

    EXPECT_EQ(txtFirst->Text(), QStringLiteral("from"));
    EXPECT_EQ(txtSecond->Text(), QStringLiteral("to"));
    EXPECT_TRUE(lineOf(txtSecond)->hasFocus());
    EXPECT_EQ(shownColour(txtFirst), kNormal);
    EXPECT_EQ(shownColour(txtSecond), kHighlight);
}

} // namespace

namespace {

// Whether the UTF-16 characters of text lie anywhere in this process's writable private memory: the
// heap and anonymous mappings, freed blocks included (the stack and mapped files are left out).
bool inProcessMemory(const char* text)
{
    std::array<char16_t, 256> needle{};
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        needle[i] = char16_t(text[i]);
    }
    const std::size_t needleBytes = length * sizeof(char16_t);
    std::ifstream maps("/proc/self/maps");
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(mem, 0);
    std::vector<char> chunk(std::size_t(1) << 20);
    bool found = false;
    for (std::string line; !found && std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range;
        std::string perms;
        std::string offset;
        std::string device;
        std::string inode;
        std::string path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        if (perms != "rw-p" || !(path.empty() || path == "[heap]")) {
            continue;
        }
        const std::uintptr_t from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uintptr_t to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // Overlapping reads, so that a match across two chunks is not missed.
        for (std::uintptr_t at = from; !found && at < to; at += chunk.size() - needleBytes) {
            const ssize_t got = ::pread(mem, chunk.data(), std::min<std::uintptr_t>(chunk.size(), to - at), off_t(at));
            if (got <= 0) {
                break;
            }
            found = std::search(chunk.data(), chunk.data() + got, reinterpret_cast<const char*>(needle.data()),
                                reinterpret_cast<const char*>(needle.data()) + needleBytes)
                    != chunk.data() + got;
        }
    }
    ::close(mem);
    return found;
}

} // namespace

// A password field keeps no copy of its own, and the characters it held are overwritten when it is
// emptied: nothing of a typed password stays behind in freed memory for a crash dump or a swap file.
// (Keys are typed one at a time so that the test holds no copy of the whole password either.)
TEST_F(TextBoxTest, PasswordFieldLeavesNoCopyOfThePasswordWhenEmptied)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator reserves more memory than this scan can read";
#endif
    // Long enough that its buffer is of a size the scan's own small allocations do not take over.
    static const char kPassword[] = "Zq7Lp2Wx9Rt4Ky6Mn8Vb3Hs5Gd1Jf0Qa7Cu2Ee9Xo4Pi6Sy8Nb3Tw5Rk1Lm0Vh7Dz2Uf9Ag4Yc6Oj8"
                                    "Bx3Iq5Wn1Ep0Ks7Gv2Mt9Hr4Zu6Fa8Jl3Cy5Od1Xi0Sb7Nw2Pe9Tk4Qm6Lh8Vz3Ro5Ug1Dj0";
    txtFirst->setSecret(true);
    EXPECT_EQ(lineOf(txtFirst)->echoMode(), QLineEdit::Password);
    txtFirst->SetFocus();
    for (const char* c = kPassword; *c != '\0'; ++c) {
        QTest::keyClick(lineOf(txtFirst), *c);
    }
    EXPECT_EQ(txtFirst->Text().size(), qsizetype(std::strlen(kPassword)));
    ASSERT_TRUE(inProcessMemory(kPassword)) << "the scan does not see the field's own text";

    txtFirst->setText(QString());
    EXPECT_TRUE(txtFirst->Text().isEmpty());
    EXPECT_FALSE(inProcessMemory(kPassword));
}
