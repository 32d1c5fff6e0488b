// The window calls on real widgets: the pointer capture (which window gets the moves and the
// presses, its press rule, modal boxes, leaving the program's windows), window moves, always-on-top,
// placement and screen metrics.
#include "platform/forms/form.h"
#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "platform/pointer_capture.h"
#include "platform/window_calls.h"
#include "platform/win32.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

using namespace forms;

namespace {

// A window with two picture boxes side by side; the first holds a caption label, as the flat
// button does.
struct Fixture {
    // The top-level window under test; the boxes and captions below are created as its children
    // and are not deleted on their own.
    Form form;
    PictureBox* holder;
    PictureBox* other;
    Label* caption;
    // Target of the synthetic QTest pointer events; points given to it are in the form's client
    // pixels, the coordinates the fixture's comments use.
    QWindow* window = nullptr;

    Fixture()
    {
        // Move takes twips, and the comment's numbers give 15 twips per pixel: 4500 / 15 = 300 and
        // 3000 / 15 = 200.
        form.Move(0, 0, 4500, 3000); // 300 x 200 pixels
        // Left and top are in twips: 300 / 15 = 20 pixels, and the 900 x 600 size from makeBox is
        // 60 x 40 pixels, hence 20..80 and 20..60.
        holder = makeBox(300, 300);  // 20,20 .. 80,60
        other = makeBox(1800, 300);  // 120,20 .. 180,60
        caption = new Label(holder);
        // Placed in the holder's own coordinates: 150 twips is 10 pixels, so the holder's origin
        // at 20,20 puts the caption at 30,30, and 300 x 150 twips is 20 x 10 pixels.
        caption->Move(150, 150, 300, 150); // 30,30 .. 50,40 on the window
        caption->show();
        form.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        window = form.windowHandle();
        // Parks the pointer at 5,5, over the form but over neither box, so every test starts from
        // the same place.
        QTest::mouseMove(window, QPoint(5, 5));
    }
    ~Fixture()
    {
        // Drops any capture a test left behind before the form is unloaded, so no holder survives
        // into the next fixture.
        win32::ReleaseCapture();
        form.Unload();
    }
    PictureBox* makeBox(float left, float top)
    {
        auto* box = new PictureBox(&form);
        box->Move(left, top, 900, 600);
        box->show();
        return box;
    }
};

// The arguments of the latest emission, or an empty list when there was none; the tests check the
// count first wherever they index into the result.
QList<QVariant> lastOf(const QSignalSpy& spy)
{
    return spy.isEmpty() ? QList<QVariant>() : spy.last();
}

} // namespace

TEST(WindowCalls, CaptureWithoutAButtonKeepsTheMovesIncludingNegativeOnes)
{
    Fixture f;
    // SetCapture answers the previous holder, which is 0 while nobody holds the capture.
    EXPECT_EQ(win32::SetCapture(f.holder->hWnd()), 0);
    EXPECT_EQ(win32::captureHolder(), f.holder->hWnd());
    // No grab: other programs keep their pointer.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    QSignalSpy moves(f.holder, &Control::MouseMove);
    QSignalSpy otherMoves(f.other, &Control::MouseMove);
    QTest::mouseMove(f.window, QPoint(5, 8)); // left of and above the holder
    ASSERT_EQ(moves.count(), 1);
    // The pointer at 5,8 minus the holder's origin at 20,20 gives -15,-12 pixels, that is -225 and
    // -180 twips: argument 2 is X and argument 3 is Y, in the holder's twips.
    EXPECT_FLOAT_EQ(lastOf(moves).at(2).toFloat(), -225);
    EXPECT_FLOAT_EQ(lastOf(moves).at(3).toFloat(), -180);
    QTest::mouseMove(f.window, QPoint(150, 40)); // over the other box
    EXPECT_EQ(moves.count(), 2);
    // 150 - 20 = 130 pixels, times 15, is 1950 twips; the box under the pointer hears nothing
    // while the holder has the moves.
    EXPECT_FLOAT_EQ(lastOf(moves).at(2).toFloat(), 1950);
    EXPECT_EQ(otherMoves.count(), 0);
}

TEST(WindowCalls, PressOutsideTheHolderGoesUnderThePointerAndEndsTheCapture)
{
    Fixture f;
    win32::SetCapture(f.holder->hWnd());
    QSignalSpy holderDown(f.holder, &Control::MouseDown);
    QSignalSpy otherDown(f.other, &Control::MouseDown);
    QSignalSpy otherUp(f.other, &Control::MouseUp);
    QStringList order;
    // Argument 0 of MouseMove is the button state, so "move 0" is a move with no button down.
    QObject::connect(f.other, &Control::MouseMove, [&](int Button) { order << QStringLiteral("move %1").arg(Button); });
    QObject::connect(f.other, &Control::MouseDown, [&] { order << QStringLiteral("down"); });
    QTest::mousePress(f.window, Qt::LeftButton, {}, QPoint(130, 30));
    QTest::mouseRelease(f.window, Qt::LeftButton, {}, QPoint(130, 30));
    // The pointer's arrival first (the holder had the moves), then the press.
    EXPECT_EQ(order, (QStringList{QStringLiteral("move 0"), QStringLiteral("down")}));
    EXPECT_EQ(holderDown.count(), 0);
    ASSERT_EQ(otherDown.count(), 1);
    // The press is reported in the other box's own coordinates: 130 - 120 = 10 pixels, or 150
    // twips.
    EXPECT_FLOAT_EQ(otherDown.first().at(2).toFloat(), 150);
    EXPECT_EQ(otherUp.count(), 1);
    // The outside press ended the capture, and the later move shows the holder no longer gets the
    // moves.
    EXPECT_EQ(win32::captureHolder(), 0);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    QSignalSpy holderMoves(f.holder, &Control::MouseMove);
    QTest::mouseMove(f.window, QPoint(140, 30));
    EXPECT_EQ(holderMoves.count(), 0);
}

TEST(WindowCalls, MovesOverAnotherWindowOfTheProgramGoToTheHolderAndAPressThereEndsTheCapture)
{
    Fixture f;
    Form second;
    second.setStartUpPosition(Form::Manual);
    auto* box = new PictureBox(&second);
    box->Move(0, 0, 1500, 1500);
    // Places the second form 400 pixels to the right of the first at the same top, converting to
    // twips because Move takes twips; 1500 twips is 100 pixels.
    second.Move(pixelsToTwips(f.form.x() + 400), pixelsToTwips(f.form.y()), 1500, 1500);
    second.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    win32::SetCapture(f.holder->hWnd());
    QSignalSpy holderMoves(f.holder, &Control::MouseMove);
    QSignalSpy boxMoves(box, &Control::MouseMove);
    QSignalSpy boxDown(box, &Control::MouseDown);
    QSignalSpy formDown(&f.form, &Control::MouseDown);
    QTest::mouseMove(second.windowHandle(), QPoint(10, 10));
    ASSERT_EQ(holderMoves.count(), 1);
    // In the holder's own coordinates: 400 + 10 - 20 pixels to its right.
    EXPECT_FLOAT_EQ(lastOf(holderMoves).at(2).toFloat(), pixelsToTwips(390));
    EXPECT_EQ(boxMoves.count(), 0);

    QTest::mousePress(second.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(second.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    // The press on the second form goes to its box and not to the holder's form.
    EXPECT_EQ(formDown.count(), 0);
    EXPECT_EQ(boxMoves.count(), 1); // the arrival
    ASSERT_EQ(boxDown.count(), 1);
    EXPECT_FLOAT_EQ(boxDown.first().at(2).toFloat(), 150);
    EXPECT_EQ(win32::captureHolder(), 0);
    second.Unload();
}

TEST(WindowCalls, PressInsideTheHolderReachesItsCaptionAndTheCaptureComesBack)
{
    Fixture f;
    win32::SetCapture(f.holder->hWnd());
    QSignalSpy captionDown(f.caption, &Control::MouseDown);
    QSignalSpy captionUp(f.caption, &Control::MouseUp);
    QSignalSpy holderDown(f.holder, &Control::MouseDown);
    // 35,35 lies inside the caption's 30,30 .. 50,40, and that is where the press is delivered,
    // not to the holder.
    QTest::mousePress(f.window, Qt::LeftButton, {}, QPoint(35, 35));
    QTest::mouseRelease(f.window, Qt::LeftButton, {}, QPoint(35, 35));
    EXPECT_EQ(captionDown.count(), 1);
    EXPECT_EQ(captionUp.count(), 1);
    EXPECT_EQ(holderDown.count(), 0);
    // A press inside the holder, here on its caption, leaves the capture with the holder once the
    // button is up, and no grab is left behind.
    EXPECT_EQ(win32::captureHolder(), f.holder->hWnd());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    QSignalSpy holderMoves(f.holder, &Control::MouseMove);
    QTest::mouseMove(f.window, QPoint(150, 150));
    // 150,150 is on the form but below both boxes, so only the capture explains the holder getting
    // this move.
    EXPECT_EQ(holderMoves.count(), 1);

    // A handler of the release that takes the capture itself keeps its own choice.
    QObject::connect(f.caption, &Control::MouseUp, [&] { win32::SetCapture(f.other->hWnd()); });
    QTest::mousePress(f.window, Qt::LeftButton, {}, QPoint(35, 35));
    QTest::mouseRelease(f.window, Qt::LeftButton, {}, QPoint(35, 35));
    // The capture taken by the release handler is kept, not replaced by the holder's.
    EXPECT_EQ(win32::captureHolder(), f.other->hWnd());
    QSignalSpy otherMoves(f.other, &Control::MouseMove);
    holderMoves.clear();
    QTest::mouseMove(f.window, QPoint(36, 36));
    EXPECT_EQ(otherMoves.count(), 1);
    EXPECT_EQ(holderMoves.count(), 0);
}

TEST(WindowCalls, PressOnAControlThatCapturesOnArrivalStillReachesItsCaption)
{
    // The other box takes the capture on its first move, as the flat button does; the pointer
    // comes to its caption while the first box holds the capture.
    Fixture f;
    auto* otherCaption = new Label(f.other);
    otherCaption->Move(150, 150, 300, 150); // 130,30 .. 150,40 on the window
    otherCaption->show();
    // Both the box and its caption take the capture on any move they report, so the pointer's
    // arrival at the caption moves the capture to the box.
    for (Control* reporter : {static_cast<Control*>(f.other), static_cast<Control*>(otherCaption)}) {
        QObject::connect(reporter, &Control::MouseMove, [&] { win32::SetCapture(f.other->hWnd()); });
    }
    win32::SetCapture(f.holder->hWnd());
    QSignalSpy captionDown(otherCaption, &Control::MouseDown);
    QSignalSpy captionUp(otherCaption, &Control::MouseUp);
    QTest::mousePress(f.window, Qt::LeftButton, {}, QPoint(135, 35));
    // Checked between press and release: the arrival move that comes before the press has already
    // moved the capture to the other box.
    EXPECT_EQ(win32::captureHolder(), f.other->hWnd());
    QTest::mouseRelease(f.window, Qt::LeftButton, {}, QPoint(135, 35));
    EXPECT_EQ(captionDown.count(), 1);
    EXPECT_EQ(captionUp.count(), 1);
    // Taken on the arrival, with the press still to come: moves only, back after the release.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    QSignalSpy otherMoves(f.other, &Control::MouseMove);
    QTest::mouseMove(f.window, QPoint(25, 25)); // over the first box
    ASSERT_EQ(otherMoves.count(), 1);
    // 25 lies left of the other box, which starts at 120 pixels, so its X in the box's own
    // coordinates is negative.
    EXPECT_LT(lastOf(otherMoves).at(2).toFloat(), 0);
}

TEST(WindowCalls, CaptureTakenWithAButtonHeldGetsThePressesToo)
{
    Fixture f;
    // Taking the capture inside a press handler, with the button still down, makes the holder the
    // real mouse grabber as well.
    QObject::connect(f.holder, &Control::MouseDown, [&] { win32::SetCapture(f.holder->hWnd()); });
    QSignalSpy holderUp(f.holder, &Control::MouseUp);
    QSignalSpy holderDown(f.holder, &Control::MouseDown);
    QSignalSpy otherDown(f.other, &Control::MouseDown);
    QTest::mousePress(f.window, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(QWidget::mouseGrabber(), f.holder);
    QTest::mouseRelease(f.window, Qt::LeftButton, {}, QPoint(150, 30)); // released outside
    ASSERT_EQ(holderUp.count(), 1);
    // The release lands outside, at 150,30, yet reaches the holder in its own coordinates: 150 -
    // 20 = 130 pixels, or 1950 twips.
    EXPECT_FLOAT_EQ(holderUp.first().at(2).toFloat(), 1950);
    QTest::mousePress(f.window, Qt::RightButton, {}, QPoint(150, 30));
    QTest::mouseRelease(f.window, Qt::RightButton, {}, QPoint(150, 30));
    EXPECT_EQ(otherDown.count(), 0);
    // Two downs on the holder: the left press and the later right press over the other box, which
    // the capture still takes.
    EXPECT_EQ(holderDown.count(), 2);
}

TEST(WindowCalls, SetCaptureReturnsThePreviousHolderAndReleaseFreesWhoeverHoldsIt)
{
    Fixture f;
    EXPECT_EQ(win32::SetCapture(f.holder->hWnd()), 0);
    // Taking the capture again answers the holder it was taken from.
    EXPECT_EQ(win32::SetCapture(f.other->hWnd()), f.holder->hWnd());
    QSignalSpy holderMoves(f.holder, &Control::MouseMove);
    QSignalSpy otherMoves(f.other, &Control::MouseMove);
    QTest::mouseMove(f.window, QPoint(25, 25)); // over the first holder
    EXPECT_EQ(otherMoves.count(), 1);
    EXPECT_EQ(holderMoves.count(), 0);
    // ReleaseCapture frees whoever holds the capture and answers TRUE; afterwards the move at
    // 26,25 goes to the box under the pointer.
    EXPECT_EQ(win32::ReleaseCapture(), win32::TRUE);
    EXPECT_EQ(win32::captureHolder(), 0);
    QTest::mouseMove(f.window, QPoint(26, 25));
    EXPECT_EQ(otherMoves.count(), 1);
    EXPECT_EQ(holderMoves.count(), 1);
    f.holder->grabMouse(); // a grab not taken through SetCapture is released all the same
    win32::ReleaseCapture();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(WindowCalls, AHiddenHolderLosesTheCapture)
{
    Fixture f;
    win32::SetCapture(f.holder->hWnd());
    f.holder->hide();
    // Hiding the holder ends the capture at once, and showing it again does not bring the capture
    // back.
    EXPECT_EQ(win32::captureHolder(), 0);
    QSignalSpy otherMoves(f.other, &Control::MouseMove);
    QTest::mouseMove(f.window, QPoint(150, 30));
    EXPECT_EQ(otherMoves.count(), 1);
    f.holder->show();
    QTest::mouseMove(f.window, QPoint(151, 30));
    EXPECT_EQ(win32::captureHolder(), 0);
}

TEST(WindowCalls, LeavingTheProgramsWindowsBringsTheHolderOneMoveWhereThePointerIs)
{
    Fixture f;
    win32::SetCapture(f.holder->hWnd());
    QSignalSpy moves(f.holder, &Control::MouseMove);
    // Offscreen, placing the pointer brings the window's enter and leave as a window system would.
    QCursor::setPos(f.form.mapToGlobal(QPoint(50, 50)));
    // The first placement over the form brings the holder one move, its arrival.
    ASSERT_TRUE(QTest::qWaitFor([&] { return moves.count() == 1; }));
    // 40,30 pixels past the form's bottom-right corner, outside every window of the program.
    const QPoint away = f.form.geometry().bottomRight() + QPoint(40, 30);
    QCursor::setPos(away);
    ASSERT_TRUE(QTest::qWaitFor([&] { return moves.count() == 2; }));
    // The move on leaving is given relative to the holder's screen origin, even though the pointer
    // is over no window of the program.
    const QPoint expected = away - f.holder->mapToGlobal(QPoint(0, 0));
    EXPECT_FLOAT_EQ(lastOf(moves).at(2).toFloat(), pixelsToTwips(expected.x()));
    EXPECT_FLOAT_EQ(lastOf(moves).at(3).toFloat(), pixelsToTwips(expected.y()));
    // Button state 0: no button is down while the pointer is away.
    EXPECT_EQ(lastOf(moves).at(0).toInt(), 0);
    QTest::qWait(50);
    // No further moves come while the pointer stays away.
    EXPECT_EQ(moves.count(), 2);

    // Back over any of the program's windows, the moves are the holder's again.
    QCursor::setPos(f.form.mapToGlobal(QPoint(150, 30)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return moves.count() == 3; }));
    // Back over the form at 150,30: 150 - 20 = 130 pixels from the holder's left edge.
    EXPECT_FLOAT_EQ(lastOf(moves).at(2).toFloat(), pixelsToTwips(130));
    EXPECT_EQ(win32::captureHolder(), f.holder->hWnd());
}

TEST(WindowCalls, AnOpenPopupMenuHasThePointerToItself)
{
    Fixture f;
    win32::SetCapture(f.holder->hWnd());
    QMenu menu;
    QAction* first = menu.addAction(QStringLiteral("Copy"));
    menu.addAction(QStringLiteral("Paste"));
    // Opened below both boxes while the holder still has the capture.
    menu.popup(f.form.mapToGlobal(QPoint(150, 80)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QSignalSpy holderMoves(f.holder, &Control::MouseMove);
    const QPoint onFirst = menu.actionGeometry(first).center();
    QTest::mouseMove(menu.windowHandle(), onFirst);
    EXPECT_EQ(menu.activeAction(), first);
    // While the menu is open its own item tracks the pointer, and the holder gets none of the
    // moves.
    EXPECT_EQ(holderMoves.count(), 0);
    menu.close();
    QTest::mouseMove(f.window, QPoint(150, 30));
    // Once the menu is closed, the holder has the moves again.
    EXPECT_EQ(holderMoves.count(), 1);
}

// A message box raised from a posted message, as a socket notification raises the error box, and
// answered from inside its own loop.
class PostedBox
{
public:
    PostedBox()
    {
        // A window of the "STATIC" class whose procedure is then replaced, the same way the socket
        // tests set up their notification windows.
        m_window = win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0,
                                          win32::appInstance(), nullptr);
        win32::SetWindowLongA(m_window, win32::GWL_WNDPROC, &procedure);
        // The static procedure reaches the instance through this pointer, so only one PostedBox
        // can be alive at a time.
        current = this;
    }
    ~PostedBox()
    {
        win32::DestroyWindow(m_window);
        current = nullptr;
    }

    // Raises the box; `answer` runs once it is shown and must close it.
    bool raise(std::function<void(QMessageBox*)> answer)
    {
        // Stored so that the poll can hand it over; it is cleared before it runs, so it runs at
        // most once per raise.
        m_answer = std::move(answer);
        m_returned = false;
        // Polls every 10 ms while qWaitFor below spins the event loop, looking for a shown
        // QMessageBox that is the active modal widget.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Waits for the box to be exposed so that synthetic events sent to its window are
            // delivered.
            if (box != nullptr && m_answer && QTest::qWaitForWindowExposed(box)) {
                auto answer = std::move(m_answer);
                m_answer = nullptr;
                answer(box);
                // An answer that failed to close it must not hold the test.
                if (box->isVisible()) {
                    box->reject();
                }
            }
        });
        poll.start(10);
        // Posting makes the procedure run from the event loop, the way a socket notification
        // would, and not from inside this call.
        win32::PostMessageA(m_window, 0x400, 0, 0);
        // True once the procedure has returned, meaning the box was closed; false after 20 s if it
        // never was.
        return QTest::qWaitFor([this] { return m_returned; }, 20000);
    }

private:
    // Ignores which message arrived: any message dispatched to the window raises the box.
    static win32::LRESULT procedure(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM)
    {
        // MsgBox returns only after the box is closed, so m_returned is set only after the answer
        // has run.
        win32::MsgBox(QStringLiteral("SMTP Error : 554 no"), win32::MB_OK, QStringLiteral("SMTP Error"));
        current->m_returned = true;
        return 0;
    }

    static inline PostedBox* current = nullptr;
    win32::HWND m_window = 0;
    std::function<void(QMessageBox*)> m_answer;
    bool m_returned = false;
};

// With MB_OK the first button is the OK button; its centre is returned in the box's own
// coordinates, which QTest expects for the box's window.
QPoint okOf(QMessageBox* box)
{
    QAbstractButton* ok = box->buttons().constFirst();
    return ok->mapTo(box, ok->rect().center());
}

TEST(WindowCalls, AModalBoxSuspendsTheCaptureAndTakesEveryPointerEvent)
{
    Fixture f;
    win32::SetCapture(f.holder->hWnd());
    QSignalSpy holderMoves(f.holder, &Control::MouseMove);
    PostedBox posted;
    bool clicked = false;
    // Stays at -1 if the answer never ran, so the check below fails in that case as well.
    int holderMovesDuringBox = -1;
    ASSERT_TRUE(posted.raise([&](QMessageBox* box) {
        QObject::connect(box->buttons().constFirst(), &QAbstractButton::clicked, [&] { clicked = true; });
        QWindow* boxWindow = box->windowHandle();
        QTest::mouseMove(boxWindow, QPoint(2, 2));
        QTest::mouseMove(boxWindow, okOf(box));
        // Counted before the click, while the box is still up.
        holderMovesDuringBox = int(holderMoves.count());
        QTest::mouseClick(boxWindow, Qt::LeftButton, {}, okOf(box));
    }));
    EXPECT_TRUE(clicked) << "the click on OK did not reach the box";
    EXPECT_EQ(holderMovesDuringBox, 0);
    // The block is over: the holder has the moves again.
    EXPECT_EQ(win32::captureHolder(), f.holder->hWnd());
    QTest::mouseMove(f.window, QPoint(150, 30));
    EXPECT_EQ(holderMoves.count(), 1);
}

TEST(WindowCalls, AfterABlockTheCaptureResumesUnlessSomeoneTookOrReleasedItOrTheHolderIsHidden)
{
    enum class After { Holder, Other, Nobody };
    struct Case {
        const char* during;
        std::function<void(Fixture&)> act;
        After after;
    };
    // Each case names what happens while the box is up, and who should hold the capture once the
    // box is gone.
    const Case cases[] = {
        {"nothing", [](Fixture&) {}, After::Holder},
        {"the capture released", [](Fixture&) { win32::ReleaseCapture(); }, After::Nobody},
        {"the capture taken by another control", [](Fixture& f) { win32::SetCapture(f.other->hWnd()); },
         After::Other},
        {"the holder hidden", [](Fixture& f) { f.holder->hide(); }, After::Nobody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.during);
        // A fresh fixture for each case, so no case sees the capture state another one left.
        Fixture f;
        win32::SetCapture(f.holder->hWnd());
        PostedBox posted;
        ASSERT_TRUE(posted.raise([&](QMessageBox* box) {
            // Runs while the box is up and the capture is suspended.
            c.act(f);
            box->buttons().constFirst()->click();
        }));
        // Shown again, so a holder missing the move cannot be put down to its being hidden;
        // showing does not restore the capture.
        f.holder->show();
        QSignalSpy holderMoves(f.holder, &Control::MouseMove);
        QSignalSpy otherMoves(f.other, &Control::MouseMove);
        // 5,100 is below both boxes, which span 20..60 vertically, so only the capture can send
        // this move to a box.
        QTest::mouseMove(f.window, QPoint(5, 100)); // over neither box
        const win32::HWND expected = c.after == After::Holder ? f.holder->hWnd()
                                   : c.after == After::Other  ? f.other->hWnd()
                                                              : 0;
        EXPECT_EQ(win32::captureHolder(), expected);
        EXPECT_EQ(holderMoves.count(), c.after == After::Holder ? 1 : 0);
        EXPECT_EQ(otherMoves.count(), c.after == After::Other ? 1 : 0);
    }
}

TEST(WindowCalls, AGrabHeldWhileABoxOpensIsDroppedAndTheBoxTakesTheClick)
{
    Fixture f;
    QObject::connect(f.holder, &Control::MouseDown, [&] { win32::SetCapture(f.holder->hWnd()); });
    QTest::mousePress(f.window, Qt::LeftButton, {}, QPoint(25, 25));
    ASSERT_EQ(QWidget::mouseGrabber(), f.holder);
    PostedBox posted;
    bool clicked = false;
    // Starts as the holder, so the null check below also fails if the answer never ran.
    QWidget* grabberDuringBox = f.holder;
    ASSERT_TRUE(posted.raise([&](QMessageBox* box) {
        grabberDuringBox = QWidget::mouseGrabber();
        QObject::connect(box->buttons().constFirst(), &QAbstractButton::clicked, [&] { clicked = true; });
        // The button comes up over the blocked window, then OK is clicked.
        QTest::mouseRelease(f.window, Qt::LeftButton, {}, QPoint(25, 25));
        QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, okOf(box));
    }));
    // The grab the holder had was dropped once the box was up.
    EXPECT_EQ(grabberDuringBox, nullptr);
    EXPECT_TRUE(clicked) << "the click on OK did not reach the box";
    // The capture taken with the button down does not come back after the box, and the box under
    // the pointer then gets its move.
    EXPECT_EQ(win32::captureHolder(), 0);
    QSignalSpy otherMoves(f.other, &Control::MouseMove);
    QTest::mouseMove(f.window, QPoint(150, 30));
    EXPECT_EQ(otherMoves.count(), 1);
}

TEST(WindowCalls, CaptionPressStartsAMoveThatFollowsThePointerUntilRelease)
{
    Fixture f;
    bool returned = false;
    QObject::connect(f.caption, &Control::MouseDown, [&] {
        // Gives up the capture and turns full-window dragging on before starting the move, the way
        // a program starts one from a click.
        win32::ReleaseCapture();
        win32::SystemParametersInfoA(win32::SPI_SETDRAGFULLWINDOWS, 1, nullptr, win32::SPIF_SENDCHANGE);
        // The call answers 0 and returns while the button is still down; the window then follows
        // the pointer until the release.
        EXPECT_EQ(win32::SendMessageA(f.form.hWnd(), win32::WM_NCLBUTTONDOWN, win32::HTCAPTION, 0), 0);
        returned = true;
    });
    // Turned off first, so the check after the press shows the handler's call turned it on again.
    win32::SystemParametersInfoA(win32::SPI_SETDRAGFULLWINDOWS, 0, nullptr, 0);
    EXPECT_FALSE(win32::dragFullWindows());
    const QPoint start = f.form.pos();
    // A right-button press also starts the move, through the handler.
    QTest::mousePress(f.window, Qt::RightButton, {}, QPoint(35, 35));
    EXPECT_TRUE(returned);
    EXPECT_TRUE(win32::dragFullWindows());
    ASSERT_TRUE(win32::isFollowingPointer());

    // Where the pointer goes in screen terms, the window follows.
    const QPoint global = f.form.mapToGlobal(QPoint(35, 35));
    // The target is a screen point 40,-15 away from the press, turned back into the form's
    // coordinates with its current position, so the form's position moves by exactly that offset.
    QTest::mouseMove(f.window, f.form.mapFromGlobal(global + QPoint(40, -15)));
    EXPECT_EQ(f.form.pos(), start + QPoint(40, -15));
    QTest::mouseMove(f.window, f.form.mapFromGlobal(global + QPoint(-10, 20)));
    EXPECT_EQ(f.form.pos(), start + QPoint(-10, 20));
    // The form's Left, in twips, follows its new position in pixels.
    EXPECT_FLOAT_EQ(f.form.Left(), pixelsToTwips(start.x() - 10));
    QTest::mouseRelease(f.window, Qt::RightButton, {}, f.form.mapFromGlobal(global + QPoint(-10, 20)));
    EXPECT_FALSE(win32::isFollowingPointer());
    QTest::mouseMove(f.window, f.form.mapFromGlobal(global + QPoint(60, 60)));
    // After the release, moves no longer shift the window.
    EXPECT_EQ(f.form.pos(), start + QPoint(-10, 20));
}

TEST(WindowCalls, OtherMessagesAndUnknownHandlesStartNoMove)
{
    Fixture f;
    // A button is held down so the calls below are made while a press is in progress.
    QTest::mousePress(f.window, Qt::LeftButton, {}, QPoint(5, 5));
    // A hit-test code other than HTCAPTION starts nothing and answers 0; an unknown handle answers
    // 0 as well.
    EXPECT_EQ(win32::SendMessageA(f.form.hWnd(), win32::WM_NCLBUTTONDOWN, 1, 0), 0);
    EXPECT_EQ(win32::SendMessageA(999999, win32::WM_NCLBUTTONDOWN, win32::HTCAPTION, 0), 0);
    EXPECT_FALSE(win32::isFollowingPointer());
    QTest::mouseRelease(f.window, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST(WindowCalls, TopmostIsSetAndClearedInPlace)
{
    Fixture f;
    const QRect before = f.form.geometry();
    // Any window of the form names it: the call acts on the top-level window.
    win32::SetWindowPos(f.holder->hWnd(), win32::HWND_TOPMOST, 0, 0, 0, 0,
                        win32::SWP_NOSIZE | win32::SWP_NOMOVE);
    // The holder's handle named the window, yet the top-level form is the one made topmost.
    EXPECT_TRUE(win32::isTopmost(f.form.hWnd()));
    EXPECT_TRUE(f.window->flags() & Qt::WindowStaysOnTopHint);
    // The flag changes on the existing QWindow, so the window is not recreated, stays visible and
    // keeps its geometry.
    EXPECT_EQ(f.form.windowHandle(), f.window); // not recreated
    EXPECT_TRUE(f.form.isVisible());
    EXPECT_EQ(f.form.geometry(), before);
    win32::SetWindowPos(f.form.hWnd(), win32::HWND_NOTOPMOST, 0, 0, 0, 0,
                        win32::SWP_NOSIZE | win32::SWP_NOMOVE);
    EXPECT_FALSE(win32::isTopmost(f.form.hWnd()));
    EXPECT_FALSE(f.window->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f.form.geometry(), before);
}

TEST(WindowCalls, TopmostBeforeTheFirstShowHoldsOnceShown)
{
    Form form;
    form.Move(0, 0, 1500, 1500);
    // Set before the form is ever shown; the flag holds through the first Show.
    win32::SetWindowPos(form.hWnd(), win32::HWND_TOPMOST, 0, 0, 0, 0,
                        win32::SWP_NOSIZE | win32::SWP_NOMOVE);
    form.Show();
    EXPECT_TRUE(win32::isTopmost(form.hWnd()));
    EXPECT_TRUE(form.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    form.Unload();
}

TEST(WindowCalls, PlacementHidesShowsAndPlacesTheWindow)
{
    Fixture f;
    win32::WINDOWPLACEMENT wp{};
    // Set as the call expects; every test sets length the same way before each call.
    wp.length = 44;
    // An empty rectangle with showCmd left at zero by the value-initialisation; with these the
    // call hides the form.
    wp.rcNormalPosition = {512, 384, 512, 384};
    EXPECT_EQ(win32::SetWindowPlacement(f.form.hWnd(), &wp), win32::TRUE);
    EXPECT_FALSE(f.form.isVisible());

    win32::WINDOWPLACEMENT read{};
    read.length = 44;
    // Reading back a hidden form still answers a normal window, with no flags.
    EXPECT_EQ(win32::GetWindowPlacement(f.form.hWnd(), &read), win32::TRUE);
    EXPECT_EQ(read.showCmd, win32::SW_SHOWNORMAL); // hidden, yet a normal window
    EXPECT_EQ(read.flags, 0u);

    // Reuses the read structure, whose SW_SHOWNORMAL shows the form again at a rectangle 504..520
    // by 376..392.
    read.rcNormalPosition = {504, 376, 520, 392};
    win32::SetWindowPlacement(f.form.hWnd(), &read);
    EXPECT_TRUE(f.form.isVisible());
    // Right and bottom are exclusive: 520 - 504 = 16 and 392 - 376 = 16 pixels.
    EXPECT_EQ(f.form.geometry(), QRect(504, 376, 16, 16));
    win32::WINDOWPLACEMENT again{};
    again.length = 44;
    win32::GetWindowPlacement(f.form.hWnd(), &again);
    EXPECT_EQ(again.rcNormalPosition.left, 504);
    EXPECT_EQ(again.rcNormalPosition.top, 376);
    EXPECT_EQ(again.rcNormalPosition.right, 520);
    EXPECT_EQ(again.rcNormalPosition.bottom, 392);
    // 16 pixels times 15 is 240 twips.
    EXPECT_FLOAT_EQ(f.form.Width(), 240); // the form's twips follow the window
    // A handle never issued answers FALSE.
    EXPECT_EQ(win32::GetWindowPlacement(999999, &again), win32::FALSE);
}

TEST(WindowCalls, PlacementShowsAFormNotYetLoadedAtTheGivenRectangle)
{
    Form form;
    QSignalSpy loaded(&form, &Form::Loaded);
    win32::WINDOWPLACEMENT wp{};
    wp.length = 44;
    wp.showCmd = win32::SW_SHOWNORMAL;
    wp.rcNormalPosition = {10, 20, 110, 70};
    // The form has never been loaded or shown; the call loads it, with one Loaded emission, and
    // shows it.
    win32::SetWindowPlacement(form.hWnd(), &wp);
    EXPECT_EQ(loaded.count(), 1);
    // 110 - 10 = 100 wide and 70 - 20 = 50 high, the same exclusive right and bottom.
    EXPECT_EQ(form.geometry(), QRect(10, 20, 100, 50));
    form.Unload();
}

TEST(WindowCalls, ScreenMetricsAreThePrimaryScreenInPixels)
{
    // The primary screen's full geometry in pixels, which both metrics and device capabilities
    // must match.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CXSCREEN), screen.width());
    EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CYSCREEN), screen.height());
    // A device context answers for its window's screen; a handle never issued as one answers 0.
    Form form;
    EXPECT_EQ(win32::GetDeviceCaps(form.hDC(), win32::HORZRES), screen.width());
    EXPECT_EQ(win32::GetDeviceCaps(form.hDC(), win32::VERTRES), screen.height());
    // The same device context handle comes back on each call.
    EXPECT_EQ(form.hDC(), form.hDC());
    // 0, a window handle passed off as a device context, and a number never issued all answer 0.
    for (const win32::HDC unknown : {win32::HDC(0), win32::HDC(form.hWnd()), win32::HDC(999999)}) {
        EXPECT_EQ(win32::GetDeviceCaps(unknown, win32::HORZRES), 0) << unknown;
        EXPECT_EQ(win32::GetDeviceCaps(unknown, win32::VERTRES), 0) << unknown;
    }
    // Any other metric index answers 0, and any other parameter action answers FALSE.
    EXPECT_EQ(win32::GetSystemMetrics(42), 0);
    EXPECT_EQ(win32::SystemParametersInfoA(1, 0, nullptr, 0), win32::FALSE);
}
