// The flat button driven with real Qt events on an offscreen form: hover, leave and the pointer
// capture, press and release with every mouse button, the pressed look, the caption that changes
// while the button is held, the stored caption and the layout.
#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "controls/TextBox.h"

#include "platform/forms/edit_box.h"
#include "platform/forms/form.h"
#include "platform/pointer_capture.h"
#include "support/recording_api.h"

#include <QFontMetrics>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr std::uint32_t kBlack = 0x00000000u;
constexpr std::uint32_t kLightBlue = 0x00FF8080u;
constexpr std::uint32_t kDarkBlue = 0x00820000u;

// Runs `action` once, as a queued call, when the next release reaches the window: it is still
// pending when the release's handler pumps messages, like a socket notification that came in while
// the mouse button was held.
class QueueOnRelease : public QObject
{
public:
    QueueOnRelease(QWindow* window, std::function<void()> action)
        : m_action(std::move(action))
    {
        window->installEventFilter(this);
    }

    bool ran = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && m_action) {
            QMetaObject::invokeMethod(
                this, [this, action = std::move(m_action)] { action(); ran = true; },
                Qt::QueuedConnection);
            m_action = nullptr;
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

// The caption label's automatic size for a caption, measured here with the button's font.
QSizeF autoSizeTwips(const QString& caption)
{
    const QFontMetrics metrics(forms::makeFont(QStringLiteral("Arial"), 9));
    const QSize size = metrics.size(0, caption);
    return {forms::pixelsToTwips(size.width()),
            forms::pixelsToTwips(qMax(size.height(), metrics.height()))};
}

// Where Resize puts the caption label inside the picture for a surface of W x H.
QPointF centredLabel(float W, float H, const forms::Label* label)
{
    return {float((double(W) - double(label->Width())) / 2.0 - 45.0),
            float((double(H) - double(label->Height())) / 2.0 - 45.0)};
}

class CommandButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = new forms::Form;
        form->Move(0, 0, 6000, 3000);
        edit = new forms::EditBox(form);
        edit->Move(300, 300, 2000, 300);
        button = new CommandButton(form);
        forms::PropertyBag layout{{QStringLiteral("caption"), QStringLiteral("Send Mail")}};
        button->buildFromLayout(layout);
        // 1335 x 375 twips: 89 x 25 pixels, the picture 83 x 19 pixels at 3, 3.
        button->Move(1500, 1500, 1335, 375);
        QObject::connect(button, &CommandButton::Click, [this] { ++clicks; });
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->windowHandle()));
        window = form->windowHandle();
        // Somewhere on the form, away from the button, so the first move to the button is a move.
        move(QPoint(2, 2));
        move(QPoint(1, 1));
    }

    void TearDown() override
    {
        win32::ReleaseCapture();
        delete form;
    }

    QPoint onPicture(int x, int y) const { return button->picture()->mapTo(form, QPoint(x, y)); }
    QPoint onSurface(int x, int y) const { return button->mapTo(form, QPoint(x, y)); }
    QPoint onLabel(int x, int y) const { return button->captionLabel()->mapTo(form, QPoint(x, y)); }
    QPoint farAway() const { return QPoint(350, 180); }

    void move(QPoint at) { QTest::mouseMove(window, at); }
    void press(QPoint at, Qt::MouseButton which = Qt::LeftButton)
    {
        QTest::mousePress(window, which, Qt::NoModifier, at);
    }
    void release(QPoint at, Qt::MouseButton which = Qt::LeftButton)
    {
        QTest::mouseRelease(window, which, Qt::NoModifier, at);
    }
    void hover() { move(onPicture(10, 10)); }

    win32::HWND pictureHandle() const { return button->picture()->hWnd(); }
    std::uint32_t colour() const { return button->picture()->BackColor(); }
    QPointF labelAt() const { return {button->captionLabel()->Left(), button->captionLabel()->Top()}; }
    QPointF centred() const { return centredLabel(button->Width(), button->Height(), button->captionLabel()); }

    void expectIdle()
    {
        EXPECT_EQ(button->mouseOver(), forms::False);
        EXPECT_EQ(colour(), kBlack);
        EXPECT_EQ(win32::captureHolder(), 0);
    }
    void expectHovered()
    {
        EXPECT_EQ(button->mouseOver(), forms::True);
        EXPECT_EQ(colour(), kDarkBlue);
        EXPECT_EQ(win32::captureHolder(), pictureHandle());
    }

    forms::Form* form = nullptr;
    forms::EditBox* edit = nullptr;
    CommandButton* button = nullptr;
    QWindow* window = nullptr;
    int clicks = 0;
};

TEST_F(CommandButtonTest, TheFirstMoveOverAnyPartHoversAndTakesTheCaptureOnThePicture)
{
    struct Case {
        const char* where;
        QPoint at;
    };
    const Case cases[] = {
        {"the strip between frame and picture", onSurface(1, 1)},
        {"the picture", onPicture(1, 1)},
        {"the caption label", onLabel(2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        move(c.at);
        expectHovered();
        EXPECT_EQ(clicks, 0);
        // Reset for the next row: far away is outside, so the leave step runs.
        move(farAway());
        expectIdle();
    }
}

TEST_F(CommandButtonTest, LeaveTestsAreStrictAndUseThePicturesOwnCoordinates)
{
    // While the picture holds the capture, moves come in picture pixels (15 twips each) and are
    // tested against the surface's 1335 x 375: a point on an edge is inside, one pixel past it is
    // outside, and just left of or above the picture counts as outside though it is on the button.
    struct Case {
        const char* where;
        QPoint picturePixel;
        bool outside;
    };
    const Case cases[] = {
        {"on the picture's left edge", {0, 5}, false},
        {"left of the picture, on the button's strip", {-1, 5}, true},
        {"on the picture's top edge", {5, 0}, false},
        {"above the picture, on the button's strip", {5, -1}, true},
        {"X equal to the width", {89, 5}, false},
        {"X one pixel past the width", {90, 5}, true},
        {"Y equal to the height", {5, 25}, false},
        {"Y one pixel past the height", {5, 26}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        hover();
        expectHovered();
        move(onPicture(c.picturePixel.x(), c.picturePixel.y()));
        if (c.outside) {
            expectIdle();
        } else {
            expectHovered();
            move(farAway());
            expectIdle();
        }
    }
    EXPECT_EQ(clicks, 0);
}

TEST_F(CommandButtonTest, EveryMouseButtonPressesNudgesTheCaptionAndClicks)
{
    const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    for (Qt::MouseButton which : buttons) {
        SCOPED_TRACE(int(which));
        clicks = 0;
        hover();
        const QPointF rest = labelAt();
        EXPECT_EQ(rest, centred());

        press(onPicture(20, 8), which);
        EXPECT_EQ(colour(), kLightBlue);
        EXPECT_EQ(labelAt(), rest + QPointF(8, 8));
        EXPECT_EQ(button->mouseOver(), forms::True);
        EXPECT_EQ(clicks, 0);

        release(onPicture(20, 8), which);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(colour(), kDarkBlue);
        EXPECT_EQ(labelAt(), rest);
        EXPECT_EQ(button->mouseOver(), forms::False);
        EXPECT_EQ(win32::captureHolder(), pictureHandle());

        move(farAway()); // sets the flag again
        move(farAway() + QPoint(1, 1)); // and leaves
        expectIdle();
    }
}

TEST_F(CommandButtonTest, APressOnTheCaptionLabelClicksToo)
{
    hover();
    press(onLabel(3, 3));
    EXPECT_EQ(colour(), kLightBlue);
    release(onLabel(3, 3));
    EXPECT_EQ(clicks, 1);
}

TEST_F(CommandButtonTest, APressInsideCountsAsOverTheButtonSoASecondClickWithoutAMoveClicks)
{
    hover();
    press(onPicture(20, 8));
    release(onPicture(20, 8));
    ASSERT_EQ(clicks, 1);
    ASSERT_EQ(button->mouseOver(), forms::False);

    // The first release cleared the flag; a press inside the button, on the picture or on the
    // caption, sets it again, as where a window opened by the first click has closed again.
    struct Case
    {
        const char* where;
        QPoint at;
    };
    const Case cases[] = {{"the picture", onPicture(20, 8)}, {"the caption label", onLabel(3, 3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const int before = clicks;
        press(c.at);
        EXPECT_EQ(colour(), kLightBlue);
        EXPECT_EQ(button->mouseOver(), forms::True);
        release(c.at);
        EXPECT_EQ(clicks, before + 1);
        EXPECT_EQ(colour(), kDarkBlue);
        EXPECT_EQ(button->mouseOver(), forms::False);
    }

    // The rest of the rule stays: the picture still holds the capture, so the next move, even far
    // away, sets the flag and keeps the dark blue; the move after it leaves.
    move(farAway());
    expectHovered();
    move(farAway() + QPoint(1, 1));
    expectIdle();
}

TEST_F(CommandButtonTest, APressOutsideTheButtonDoesNotCountAsOverIt)
{
    // A second mouse button pressed away from the button while the first is still held on it
    // reaches the picture all the same; it does not bring the click back.
    hover();
    press(onPicture(20, 8), Qt::LeftButton);
    move(farAway());
    expectIdle();
    press(farAway(), Qt::RightButton);
    EXPECT_EQ(button->mouseOver(), forms::False);
    release(farAway(), Qt::RightButton);
    release(farAway(), Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
}

TEST_F(CommandButtonTest, LeavingWhileHeldCancelsTheClickAndComingBackRestoresIt)
{
    hover();
    press(onPicture(20, 8));
    const QPointF nudged = labelAt();
    move(farAway());
    expectIdle();
    EXPECT_EQ(labelAt(), nudged);
    release(farAway());
    EXPECT_EQ(clicks, 0);

    move(farAway() + QPoint(1, 1));
    hover();
    press(onPicture(20, 8));
    move(farAway());
    expectIdle();
    // Back over the button with the mouse button still held: the hover colour, not the pressed one.
    move(onPicture(30, 8));
    EXPECT_EQ(button->mouseOver(), forms::True);
    EXPECT_EQ(colour(), kDarkBlue);
    release(onPicture(30, 8));
    EXPECT_EQ(clicks, 1);
}

TEST_F(CommandButtonTest, TwoHeldButtonsNudgeTwiceAndTheFirstReleaseRecentres)
{
    hover();
    const QPointF rest = labelAt();
    press(onPicture(20, 8), Qt::LeftButton);
    press(onPicture(20, 8), Qt::RightButton);
    EXPECT_EQ(labelAt(), rest + QPointF(16, 16));
    release(onPicture(20, 8), Qt::RightButton);
    EXPECT_EQ(labelAt(), rest);
    EXPECT_EQ(clicks, 1);
    release(onPicture(20, 8), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(CommandButtonTest, ACaptionChangedWhileHeldRaisesNoClick)
{
    // The change runs inside the release step's message pump, as a send that ends while Stop is
    // held turns the caption back to "Send Mail".
    struct Case {
        const char* what;
        QStringList writes;
        int clicks;
    };
    const Case cases[] = {
        {"nothing written", {}, 1},
        {"the same caption written again", {QStringLiteral("Stop")}, 1},
        {"a send ended", {QStringLiteral("Send Mail")}, 0},
        {"a send ended and another began", {QStringLiteral("Send Mail"), QStringLiteral("Stop")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clicks = 0;
        button->setCaption(QStringLiteral("Stop"));
        hover();
        press(onPicture(20, 8));
        QueueOnRelease pending(window, [&] {
            for (const QString& caption : c.writes) {
                button->setCaption(caption);
            }
        });
        release(onPicture(20, 8));
        EXPECT_TRUE(pending.ran);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(labelAt(), centred());
        move(farAway());
        move(farAway() + QPoint(1, 1));
    }
}

TEST_F(CommandButtonTest, PlatformCallsComeInTheStepsOrder)
{
    RecordingApi api;
    const QString capture = QStringLiteral("SetCapture(%1)").arg(pictureHandle());
    QObject::connect(button, &CommandButton::Click, [&api] { api.calls.append(QStringLiteral("Click")); });
    const QStringList watched = {QStringLiteral("SetCapture"), QStringLiteral("ReleaseCapture"),
                                 QStringLiteral("Sleep"), QStringLiteral("DoEvents"),
                                 QStringLiteral("Click")};

    hover();
    EXPECT_EQ(api.only(watched), QStringList({capture}));
    api.clear();
    move(onPicture(30, 8)); // inside: nothing
    press(onPicture(30, 8));
    EXPECT_EQ(api.only(watched), QStringList());
    release(onPicture(30, 8));
    EXPECT_EQ(api.only(watched),
              QStringList({QStringLiteral("Sleep(10)"), QStringLiteral("DoEvents()"), capture,
                           QStringLiteral("Click")}));
    api.clear();
    move(farAway());
    EXPECT_EQ(api.only(watched), QStringList({capture}));
    api.clear();
    move(farAway() + QPoint(1, 1));
    EXPECT_EQ(api.only(watched), QStringList({QStringLiteral("Sleep(10)"), QStringLiteral("DoEvents()"),
                                              QStringLiteral("ReleaseCapture()")}));
}

TEST_F(CommandButtonTest, APressWhileAFocusedEditBoxHoldsTheCaptureReachesTheButton)
{
    edit->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return edit->editor()->hasFocus(); }));
    win32::SetCapture(edit->hWnd());
    ASSERT_EQ(win32::captureHolder(), edit->hWnd());
    // Moves over the button go to the edit box while it holds the capture.
    move(onPicture(10, 10));
    EXPECT_EQ(button->mouseOver(), forms::False);

    press(onPicture(20, 8));
    EXPECT_EQ(colour(), kLightBlue);
    EXPECT_NE(win32::captureHolder(), edit->hWnd());
    // The pointer shifts a little while the button is held: now it counts as over the button.
    move(onPicture(21, 8));
    release(onPicture(21, 8));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(win32::captureHolder(), pictureHandle());
}

// Layout and stored properties need no events.

TEST(CommandButtonLayout, ResizeLaysOutFramePictureAndCentresTheCaption)
{
    struct Case {
        const char* caption;
        float width;
        float height;
    };
    const Case cases[] = {
        {"Send Mail", 1335, 375},
        {"command button", 2100, 765},
        {"A caption much wider than the picture of this button", 600, 300},
        {"", 1335, 375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        CommandButton button;
        forms::PropertyBag layout{{QStringLiteral("caption"), QString::fromUtf8(c.caption)}};
        button.buildFromLayout(layout);
        button.Move(0, 0, c.width, c.height);

        const forms::Shape* frame = button.frame();
        EXPECT_EQ(QRectF(frame->Left(), frame->Top(), frame->Width(), frame->Height()),
                  QRectF(0, 0, c.width, c.height));
        const forms::PictureBox* picture = button.picture();
        EXPECT_EQ(QRectF(picture->Left(), picture->Top(), picture->Width(), picture->Height()),
                  QRectF(45, 45, c.width - 90, c.height - 90));

        const forms::Label* label = button.captionLabel();
        EXPECT_EQ(QSizeF(label->Width(), label->Height()), autoSizeTwips(QString::fromUtf8(c.caption)));
        const QPointF at = centredLabel(c.width, c.height, label);
        EXPECT_FLOAT_EQ(label->Left(), float(at.x()));
        EXPECT_FLOAT_EQ(label->Top(), float(at.y()));
        // Centred on the whole button, not just the picture.
        EXPECT_FLOAT_EQ(45 + label->Top() + label->Height() / 2, c.height / 2);
    }
    CommandButton wide;
    forms::PropertyBag layout{{QStringLiteral("caption"), QString::fromUtf8(cases[2].caption)}};
    wide.buildFromLayout(layout);
    wide.Move(0, 0, 600, 300);
    EXPECT_LT(wide.captionLabel()->Left(), 0);
}

TEST(CommandButtonLayout, WritingTheCaptionStoresMarksAndThenRecentres)
{
    CommandButton button;
    forms::PropertyBag layout{{QStringLiteral("caption"), QStringLiteral("Send Mail")}};
    button.buildFromLayout(layout);
    button.Move(0, 0, 1335, 375);

    QStringList seen;
    QObject::connect(&button, &forms::UserControl::propertyChanged, [&](const QString& name) {
        // Stored before the mark, shown after it.
        seen << name << button.Caption() << button.captionLabel()->Caption();
    });
    button.setCaption(QStringLiteral("Stop"));
    EXPECT_EQ(seen, QStringList({QStringLiteral("Caption"), QStringLiteral("Stop"),
                                 QStringLiteral("Send Mail")}));
    EXPECT_EQ(button.captionLabel()->Caption(), QStringLiteral("Stop"));
    const QPointF at = centredLabel(1335, 375, button.captionLabel());
    EXPECT_EQ(QPointF(button.captionLabel()->Left(), button.captionLabel()->Top()), at);
    EXPECT_EQ(button.captionLabel()->Width(), autoSizeTwips(QStringLiteral("Stop")).width());
}

TEST(CommandButtonProperties, StoredCaptionIsReadByAnyCaseAndWrittenWithoutItsDefault)
{
    struct Case {
        const char* what;
        forms::PropertyBag layout;
        QString caption;
    };
    const Case cases[] = {
        {"lower-case name", {{QStringLiteral("caption"), QStringLiteral("Clear")}}, QStringLiteral("Clear")},
        {"missing name", {}, QStringLiteral("command button")},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        CommandButton button;
        QSignalSpy marks(&button, &forms::UserControl::propertyChanged);
        button.buildFromLayout(c.layout);
        EXPECT_EQ(button.Caption(), c.caption);
        EXPECT_EQ(button.captionLabel()->Caption(), c.caption);
        EXPECT_EQ(marks.count(), 0);
    }

    CommandButton placed;
    placed.placeNew();
    EXPECT_EQ(placed.Caption(), QStringLiteral("command button"));
    EXPECT_EQ(placed.captionLabel()->Caption(), QStringLiteral("Command Button"));
    forms::PropertyBag saved;
    placed.saveLayout(saved);
    EXPECT_EQ(saved.count(), 0);

    placed.setCaption(QStringLiteral("About"));
    placed.saveLayout(saved);
    EXPECT_EQ(saved.names(), QStringList({QStringLiteral("Caption")}));
    EXPECT_EQ(saved.value(QStringLiteral("caption")).toString(), QStringLiteral("About"));

    EXPECT_EQ(placed.eventNames(), QStringList({QStringLiteral("Click")}));
}

// Each composite control, built as a window builds it, writes its lifecycle here.
QStringList lifecycle;

template <typename Control>
class Journaled : public Control
{
public:
    using Control::Control;

protected:
    void UserControl_Initialize() override
    {
        lifecycle << QStringLiteral("Initialize");
        Control::UserControl_Initialize();
    }
    void UserControl_ReadProperties(forms::PropertyBag& PropBag) override
    {
        lifecycle << QStringLiteral("ReadProperties");
        Control::UserControl_ReadProperties(PropBag);
    }
    void UserControl_Resize() override
    {
        if (lifecycle.isEmpty() || lifecycle.constLast() != QStringLiteral("Resize")) {
            lifecycle << QStringLiteral("Resize");
        }
        Control::UserControl_Resize();
    }
};

// Initialize comes first, then the stored properties, then the first Resize: whether the window
// gives the control its design size (which changes nothing, yet lays it out) or no size at all
// (the first showing does).
TEST(ControlLifecycle, InitializeAndPropertiesComeBeforeTheFirstResize)
{
    struct Row {
        const char* name;
        std::function<forms::UserControl*(QWidget*)> make;
        float designWidth, designHeight;
    };
    const Row rows[] = {
        {"CommandButton", [](QWidget* p) { return new Journaled<CommandButton>(p); }, 2100, 765},
        {"FormControl", [](QWidget* p) { return new Journaled<FormControl>(p); }, 6390, 915},
        {"TextBox", [](QWidget* p) { return new Journaled<TextBox>(p); }, 2760, 675},
    };
    const QStringList expected{QStringLiteral("Initialize"), QStringLiteral("ReadProperties"),
                               QStringLiteral("Resize")};
    for (const Row& row : rows) {
        for (const bool sized : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (sized ? " sized by the window" : " shown unsized"));
            forms::Form form;
            form.Move(0, 0, 7000, 2000);
            lifecycle.clear();
            forms::UserControl* control = row.make(&form);
            forms::PropertyBag layout;
            control->buildFromLayout(layout);
            if (sized) {
                control->Move(0, 0, row.designWidth, row.designHeight);
            }
            form.Show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            EXPECT_EQ(lifecycle, expected);
            EXPECT_EQ(control->Width(), row.designWidth);
            form.Unload();
        }
    }
}

} // namespace
