// The pointer capture on Qt, and the window move that follows the pointer where no window manager
// moves the window: one filter sees every window's mouse events for both.
//
// The pointer capture is one for the whole thread, in one of two forms:
// - Taken while a mouse button is held, it is Qt's mouse grab: every event goes to the holder,
//   wherever the pointer is, until the capture is released.
// - Taken while no button is held, it never grabs the display. While the pointer is over one of
//   the program's own windows, its moves go to the holder, in the holder's coordinates; other
//   programs keep their pointer. A press goes to the control under the pointer, and ends the
//   capture when it lies outside the holder, so a field or button that took the capture on hover
//   never stops a person from clicking into another field, on another button or in another
//   program. A press inside the holder goes to the control under it too (the field's own edit box,
//   the button's caption); the holder has the moves again once the buttons are released. When the
//   pointer leaves all of the program's windows the holder gets one move outside itself, so a lit
//   control can go dark. An open popup menu has the pointer to itself.
// While the holder's window is blocked by a modal window the capture is suspended: the modal window
// gets every pointer event. It resumes when the block ends, unless someone took or released the
// capture meanwhile or the holder is hidden; a grab is dropped instead, since Qt would hand it
// nothing but the clicks meant for the modal window.
#include "platform/pointer_capture.h"

#include "platform/handles.h"
#include "platform/real_api.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace win32 {

namespace {

// Set on a window while a modal window blocks it; Qt keeps its own flag private.
constexpr char kBlockedProperty[] = "_qp_blocked";

struct Capture {
    QPointer<QWidget> holder;
    HWND handle = 0;
    // Taken while a button was held: Qt's mouse grab.
    bool grab = false;
    // A press inside the holder went to the control under the pointer; the holder has the moves
    // again after the release.
    bool pressedInside = false;
    // The holder's window is blocked by a modal window.
    bool blocked = false;
};
Capture capture;

struct PointerFollow {
    QPointer<QWidget> window;
    QPointF startGlobal;
    QPoint startPos;
};
PointerFollow follow;

bool isBlocked(const QWindow* window)
{
    return window != nullptr && window->property(kBlockedProperty).toBool();
}

const QWindow* windowOf(const QWidget* widget)
{
    const QWidget* top = widget->window();
    return top != nullptr ? top->windowHandle() : nullptr;
}

// The holder of a capture that takes the pointer's moves now, or nullptr. A hidden or destroyed
// holder loses the capture.
QWidget* movesHolder()
{
    if (capture.handle == 0) {
        return nullptr;
    }
    QWidget* holder = capture.holder.data();
    if (holder == nullptr || !holder->isVisible()) {
        if (!capture.blocked) {
            capture = {};
        }
        return nullptr;
    }
    if (capture.grab || capture.pressedInside || capture.blocked) {
        return nullptr;
    }
    // An open popup (a context menu) has the pointer to itself until it closes, as Qt gives it.
    if (QApplication::activePopupWidget() != nullptr) {
        return nullptr;
    }
    return holder;
}

// Where a control that holds the capture on one of its parts tests the pointer: against the part's
// own size, or against the whole control's size in the part's coordinates (the flat button's
// picture does that). Edges count as inside, as the controls count them.
QRect testedArea(const QWidget* holder)
{
    QRect area(QPoint(0, 0), holder->size());
    const QWidget* parent = holder->parentWidget();
    if (parent != nullptr && !parent->isWindow()) {
        area = area.united(QRect(QPoint(0, 0), parent->size()));
    }
    return area;
}

// The pointer's place for a holder once the pointer has left the program's windows: where it is,
// when that is outside the holder (another program's window can lie over the holder), otherwise
// one pixel beyond the holder's nearest edge.
QPoint placeOutside(const QWidget* holder, QPoint global)
{
    const QPoint local = holder->mapFromGlobal(global);
    const QRect area = testedArea(holder);
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    if (local.x() < 0 || local.y() < 0 || local.x() > right || local.y() > bottom) {
        return local;
    }
    const int toLeft = local.x();
    const int toTop = local.y();
    const int toRight = right - local.x();
    const int toBottom = bottom - local.y();
    const int nearest = std::min({toLeft, toTop, toRight, toBottom});
    if (nearest == toLeft) {
        return {-1, local.y()};
    }
    if (nearest == toTop) {
        return {local.x(), -1};
    }
    if (nearest == toRight) {
        return {right + 1, local.y()};
    }
    return {local.x(), bottom + 1};
}

// Sees every mouse event at the window level, before Qt picks the widget that receives it.
class PointerRules : public QObject
{
public:
    using QObject::QObject;

    QPointF lastGlobal;
    // While the move that brings the pointer to a pressed control is delivered, a capture taken
    // counts as taken with no button held.
    bool m_arriving = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onMove(QObject* watched, QMouseEvent* event);
    bool onPress(QObject* watched, QMouseEvent* event);
    bool pressEndsCapture(QMouseEvent* event);
    bool onRelease(QObject* watched, QMouseEvent* event);
    void onBlocked(QWindow* window, bool blocked);
    void checkPointerLeft();
    void sendMove(QWidget* holder, QPointF local, QPointF global);
    void resend(QObject* target, QEvent* event);
    void followPointer(QMouseEvent* event);

    QEvent* m_resending = nullptr;
    bool m_leaveCheckPending = false;
};

PointerRules* rules = nullptr;

void installRules()
{
    if (rules == nullptr && QCoreApplication::instance() != nullptr) {
        rules = new PointerRules(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(rules);
        QObject::connect(rules, &QObject::destroyed, [] { rules = nullptr; });
    }
}
// Installed as the application starts, so the press that starts a window move, and every window's
// block by a modal one, have been seen.
Q_COREAPP_STARTUP_FUNCTION(installRules)

bool PointerRules::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWindowType() || event == m_resending) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        lastGlobal = static_cast<QMouseEvent*>(event)->globalPosition();
        return onPress(watched, static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        lastGlobal = static_cast<QMouseEvent*>(event)->globalPosition();
        followPointer(static_cast<QMouseEvent*>(event));
        return onMove(watched, static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        lastGlobal = static_cast<QMouseEvent*>(event)->globalPosition();
        followPointer(static_cast<QMouseEvent*>(event));
        return onRelease(watched, static_cast<QMouseEvent*>(event));
    case QEvent::Leave:
        // Judged once the events queued with it have run: going from one of our windows to
        // another brings a leave and an enter.
        if (!m_leaveCheckPending) {
            m_leaveCheckPending = true;
            QTimer::singleShot(0, this, [this] {
                m_leaveCheckPending = false;
                checkPointerLeft();
            });
        }
        return false;
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
        onBlocked(static_cast<QWindow*>(watched), event->type() == QEvent::WindowBlocked);
        return false;
    default:
        return false;
    }
}

bool PointerRules::onMove(QObject*, QMouseEvent* event)
{
    QWidget* holder = movesHolder();
    if (holder == nullptr) {
        return false;
    }
    // Over any of the program's windows, the move is the holder's.
    const QPointF global = event->globalPosition();
    sendMove(holder, holder->mapFromGlobal(global), global);
    return true;
}

bool PointerRules::onPress(QObject* watched, QMouseEvent* event)
{
    if (!pressEndsCapture(event)) {
        // No capture with moves only, or one the press lies in: Qt delivers the press to the
        // widget under the pointer.
        return false;
    }
    // The holder had the moves: the control under the pointer gets the one that brings the
    // pointer to it first, as it would have without the capture (a button lights up and counts
    // the pointer as over it, so the click is its click).
    const QPointF global = event->globalPosition();
    const QPointF local = static_cast<QWindow*>(watched)->mapFromGlobal(global);
    QMouseEvent arrival(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton,
                        event->modifiers(), event->pointingDevice());
    m_arriving = true;
    resend(watched, &arrival);
    m_arriving = false;
    // A capture the arrival took lies under the pointer: the press goes into it all the same.
    pressEndsCapture(event);
    return false;
}

// Applies the press rule to a capture with moves only: true when the press ends it.
bool PointerRules::pressEndsCapture(QMouseEvent* event)
{
    QWidget* holder = movesHolder();
    if (holder == nullptr) {
        return false;
    }
    const QPoint local = holder->mapFromGlobal(event->globalPosition()).toPoint();
    if (holder->rect().contains(local)) {
        capture.pressedInside = true;
        return false;
    }
    capture = {};
    return true;
}

bool PointerRules::onRelease(QObject* watched, QMouseEvent* event)
{
    if (!capture.pressedInside || event->buttons() != Qt::NoButton) {
        return false;
    }
    // Let the release reach the widget that got the press, then give the holder its moves back,
    // unless a handler took or released the capture meanwhile.
    resend(watched, event);
    if (capture.pressedInside) {
        capture.pressedInside = false;
        movesHolder();
    }
    return true;
}

void PointerRules::onBlocked(QWindow* window, bool blocked)
{
    window->setProperty(kBlockedProperty, blocked);
    QWidget* holder = capture.holder.data();
    if (holder == nullptr || windowOf(holder) != window) {
        return;
    }
    if (blocked) {
        if (capture.grab) {
            // Released through the holder itself: releasing through another widget can leave the
            // window system's grab behind.
            holder->releaseMouse();
            capture = {};
            return;
        }
        capture.blocked = true;
        // The release of a press that went into the holder now goes nowhere.
        capture.pressedInside = false;
        return;
    }
    if (capture.blocked) {
        capture.blocked = false;
        movesHolder();
    }
}

void PointerRules::checkPointerLeft()
{
    QWidget* holder = movesHolder();
    if (holder == nullptr) {
        return;
    }
    const QPoint global = QCursor::pos();
    const QWindow* under = QGuiApplication::topLevelAt(global);
    if (under != nullptr && under->isVisible() && !isBlocked(under)) {
        return;
    }
    sendMove(holder, placeOutside(holder, global), global);
}

void PointerRules::sendMove(QWidget* holder, QPointF local, QPointF global)
{
    const QPointF inWindow = holder->mapTo(holder->window(), local);
    QMouseEvent move(QEvent::MouseMove, local, inWindow, global, Qt::NoButton,
                     QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers());
    resend(holder, &move);
}

void PointerRules::resend(QObject* target, QEvent* event)
{
    QEvent* outer = m_resending;
    m_resending = event;
    QCoreApplication::sendEvent(target, event);
    m_resending = outer;
}

void PointerRules::followPointer(QMouseEvent* event)
{
    QWidget* window = follow.window.data();
    if (window == nullptr) {
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        follow = {};
        return;
    }
    const QPointF delta = event->globalPosition() - follow.startGlobal;
    window->move(follow.startPos + delta.toPoint());
}

} // namespace

void startFollowingPointer(QWidget* window)
{
    if (QGuiApplication::mouseButtons() == Qt::NoButton || rules == nullptr) {
        return;
    }
    follow.window = window;
    follow.startGlobal = rules->lastGlobal;
    follow.startPos = window->pos();
}

bool isFollowingPointer()
{
    return !follow.window.isNull();
}

HWND captureHolder()
{
    QWidget* holder = capture.holder.data();
    if (holder == nullptr) {
        capture = {};
        return 0;
    }
    if (capture.grab) {
        // Qt drops a grab by itself (the holder hidden, another grab taken).
        return QWidget::mouseGrabber() == holder ? capture.handle : 0;
    }
    if (!capture.blocked && !holder->isVisible()) {
        capture = {};
        return 0;
    }
    return capture.handle;
}

HWND RealApi::SetCapture(HWND hWnd)
{
    installRules();
    const HWND previous = captureHolder();
    QWidget* widget = widgetOf(hWnd);
    if (widget == nullptr || !widget->isVisible()) {
        return previous;
    }
    const bool blocked = isBlocked(windowOf(widget));
    const bool buttonHeld = QGuiApplication::mouseButtons() != Qt::NoButton
                            && !(rules != nullptr && rules->m_arriving);
    const bool grab = buttonHeld && !blocked;
    // Released through the holder itself: releasing through another widget can leave the window
    // system's grab behind.
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber != nullptr && (grabber != widget || !grab)) {
        grabber->releaseMouse();
    }
    if (grab && QWidget::mouseGrabber() != widget) {
        widget->grabMouse();
    }
    capture = {};
    capture.holder = widget;
    capture.handle = hWnd;
    capture.grab = grab;
    capture.blocked = blocked;
    return previous;
}

BOOL RealApi::ReleaseCapture()
{
    // Whoever holds it, released through the holder itself.
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
    capture = {};
    return TRUE;
}

} // namespace win32
