// Capture, window moves, always-on-top, placement and screen metrics on Qt.
//
// The pointer capture is Qt's mouse grab, one for the whole thread. A capture taken while no mouse
// button is held keeps the pointer moves only: a press goes to the control under the pointer, and
// ends the capture when it lies outside the holder. So a field or button that took the capture on
// hover never stops a person from clicking into another field or on another button. A press inside
// the holder goes to the control under it too (the field's own edit box, the button's caption); the
// grab comes back to the holder once the buttons are released.
#include "platform/window_calls.h"

#include "platform/handles.h"
#include "platform/real_api.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace win32 {

namespace {

constexpr char kTopmostProperty[] = "_qp_topmost";

bool dragFull = false;

struct Capture {
    QPointer<QWidget> holder;
    HWND handle = 0;
    // Taken while no button was held: moves only.
    bool movesOnly = false;
    // A press inside the holder went to the control under the pointer; the grab comes back after
    // the release.
    bool suspended = false;
};
Capture capture;

struct PointerFollow {
    QPointer<QWidget> window;
    QPointF startGlobal;
    QPoint startPos;
};
PointerFollow follow;

// Sees every mouse event at the window level, before Qt picks the widget that receives it.
class PointerRules : public QObject
{
public:
    using QObject::QObject;

    QPointF lastGlobal;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Rule { None, Suspended, Ended };

    Rule applyRule(QMouseEvent* event);
    bool onPress(QObject* watched, QMouseEvent* event);
    QObject* windowUnderPointer(QObject* watched, QPointF global);
    void resend(QObject* target, QMouseEvent* event);
    bool onRelease(QObject* watched, QMouseEvent* event);
    void followPointer(QMouseEvent* event);

    QEvent* m_resending = nullptr;

public:
    // While the move that brings the pointer to a pressed control is delivered, a capture taken
    // counts as taken with no button held.
    bool m_arriving = false;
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
// Installed as the application starts, so the press that starts a window move has been seen.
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
        return false;
    case QEvent::MouseButtonRelease:
        lastGlobal = static_cast<QMouseEvent*>(event)->globalPosition();
        followPointer(static_cast<QMouseEvent*>(event));
        return onRelease(watched, static_cast<QMouseEvent*>(event));
    default:
        return false;
    }
}

PointerRules::Rule PointerRules::applyRule(QMouseEvent* event)
{
    QWidget* holder = capture.holder.data();
    if (holder == nullptr || !capture.movesOnly || capture.suspended
        || QWidget::mouseGrabber() != holder) {
        return Rule::None;
    }
    const QPoint local = holder->mapFromGlobal(event->globalPosition()).toPoint();
    const bool inside = holder->isVisible() && holder->rect().contains(local);
    // Released through the holder itself: releasing through another widget can leave the window
    // system's grab behind.
    holder->releaseMouse();
    if (inside) {
        capture.suspended = true;
        return Rule::Suspended;
    }
    capture = {};
    return Rule::Ended;
}

bool PointerRules::onPress(QObject* watched, QMouseEvent* event)
{
    if (applyRule(event) != Rule::Ended) {
        // No moves-only capture, or one the press lies in: Qt delivers the press to the widget
        // under the pointer.
        return false;
    }
    // Under a real pointer grab the window system reports the press to the holder's window even
    // over another window of the program; it belongs to the window under the pointer.
    QObject* target = windowUnderPointer(watched, event->globalPosition());
    // The holder had the moves: the control under the pointer gets the one that brings the
    // pointer to it first, as it would have without the capture (a button lights up and counts
    // the pointer as over it, so the click is its click).
    const QPointF global = event->globalPosition();
    const QPointF local = static_cast<QWindow*>(target)->mapFromGlobal(global);
    QMouseEvent arrival(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton,
                        event->modifiers(), event->pointingDevice());
    m_arriving = true;
    resend(target, &arrival);
    m_arriving = false;
    // A capture the arrival took lies under the pointer: the press goes into it all the same.
    applyRule(event);
    if (target == watched) {
        return false;
    }
    QMouseEvent press(event->type(), local, local, global, event->button(), event->buttons(),
                      event->modifiers(), event->pointingDevice());
    resend(target, &press);
    return true;
}

QObject* PointerRules::windowUnderPointer(QObject* watched, QPointF global)
{
    QWidget* top = QApplication::topLevelAt(global.toPoint());
    QWindow* window = top != nullptr ? top->windowHandle() : nullptr;
    return window != nullptr ? window : watched;
}

void PointerRules::resend(QObject* target, QMouseEvent* event)
{
    QEvent* outer = m_resending;
    m_resending = event;
    QCoreApplication::sendEvent(target, event);
    m_resending = outer;
}

bool PointerRules::onRelease(QObject* watched, QMouseEvent* event)
{
    if (!capture.suspended || event->buttons() != Qt::NoButton) {
        return false;
    }
    // Let the release reach the widget that got the press, then give the holder its grab back,
    // unless a handler took or released the capture meanwhile.
    resend(watched, event);
    if (capture.suspended) {
        capture.suspended = false;
        QWidget* holder = capture.holder.data();
        if (holder != nullptr && holder->isVisible()) {
            holder->grabMouse();
        } else {
            capture = {};
        }
    }
    return true;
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

QWidget* topLevelOf(HWND hWnd)
{
    QWidget* widget = widgetOf(hWnd);
    return widget != nullptr ? widget->window() : nullptr;
}

void startWindowMove(QWidget* window)
{
    if (window->windowHandle() != nullptr && window->windowHandle()->startSystemMove()) {
        return;
    }
    // No window manager serves the move (offscreen, a bare X server): follow the pointer while
    // the button stays held.
    if (QGuiApplication::mouseButtons() == Qt::NoButton || rules == nullptr) {
        return;
    }
    follow.window = window;
    follow.startGlobal = rules->lastGlobal;
    follow.startPos = window->pos();
}

void setTopmost(QWidget* window, bool on)
{
    window->setProperty(kTopmostProperty, on);
    if (window->windowHandle() != nullptr) {
        // Keeps the window where it is; QWidget::setWindowFlag would hide and recreate it.
        window->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, on);
    } else {
        // Not created yet: the flag goes in with the window when it is first shown.
        window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    }
}

int screenSize(bool width)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return 0;
    }
    return width ? screen->geometry().width() : screen->geometry().height();
}

} // namespace

bool dragFullWindows()
{
    return dragFull;
}

bool isTopmost(HWND hWnd)
{
    QWidget* window = topLevelOf(hWnd);
    return window != nullptr && window->property(kTopmostProperty).toBool();
}

bool isFollowingPointer()
{
    return !follow.window.isNull();
}

HWND captureHolder()
{
    if (capture.holder.isNull()) {
        return 0;
    }
    if (!capture.suspended && QWidget::mouseGrabber() != capture.holder.data()) {
        return 0;
    }
    return capture.handle;
}

LRESULT RealApi::SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Msg == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
        if (QWidget* window = topLevelOf(hWnd)) {
            // Returns at once; the move goes on while the button is held.
            startWindowMove(window);
            return 0;
        }
    }
    return sendToNotificationWindow(hWnd, Msg, wParam, lParam);
}

HWND RealApi::SetCapture(HWND hWnd)
{
    installRules();
    const HWND previous = captureHolder();
    QWidget* widget = widgetOf(hWnd);
    if (widget == nullptr || !widget->isVisible()) {
        return previous;
    }
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber != nullptr && grabber != widget) {
        grabber->releaseMouse();
    }
    if (QWidget::mouseGrabber() != widget) {
        widget->grabMouse();
    }
    capture.holder = widget;
    capture.handle = hWnd;
    capture.movesOnly = QGuiApplication::mouseButtons() == Qt::NoButton
                        || (rules != nullptr && rules->m_arriving);
    capture.suspended = false;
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

BOOL RealApi::SystemParametersInfoA(UINT uiAction, UINT uiParam, void*, UINT)
{
    if (uiAction != SPI_SETDRAGFULLWINDOWS) {
        return FALSE;
    }
    // Linux has no system-wide switch for it: the layer keeps its own.
    dragFull = uiParam != 0;
    return TRUE;
}

BOOL RealApi::SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                           UINT uFlags)
{
    QWidget* window = topLevelOf(hWnd);
    if (window == nullptr) {
        return FALSE;
    }
    if (hWndInsertAfter == HWND_TOPMOST || hWndInsertAfter == HWND_NOTOPMOST) {
        setTopmost(window, hWndInsertAfter == HWND_TOPMOST);
    }
    if ((uFlags & SWP_NOMOVE) == 0) {
        window->move(X, Y);
    }
    if ((uFlags & SWP_NOSIZE) == 0) {
        window->resize(qMax(0, cx), qMax(0, cy));
    }
    return TRUE;
}

BOOL RealApi::GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl)
{
    QWidget* window = topLevelOf(hWnd);
    if (window == nullptr || lpwndpl == nullptr) {
        return FALSE;
    }
    lpwndpl->length = sizeof(WINDOWPLACEMENT);
    lpwndpl->flags = 0;
    // A hidden window is still a normal one, so a window shown again by its placement comes back.
    lpwndpl->showCmd = window->isMinimized() ? 2u : (window->isMaximized() ? 3u : SW_SHOWNORMAL);
    lpwndpl->ptMinPosition = POINT{};
    lpwndpl->ptMaxPosition = POINT{};
    const QRect rect = window->isMaximized() ? window->normalGeometry() : window->geometry();
    lpwndpl->rcNormalPosition = RECT{rect.x(), rect.y(), rect.x() + rect.width(),
                                     rect.y() + rect.height()};
    return TRUE;
}

BOOL RealApi::SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl)
{
    QWidget* window = topLevelOf(hWnd);
    if (window == nullptr || lpwndpl == nullptr) {
        return FALSE;
    }
    const RECT& r = lpwndpl->rcNormalPosition;
    const QRect rect(r.left, r.top, qMax(0, r.right - r.left), qMax(0, r.bottom - r.top));
    if (lpwndpl->showCmd == SW_HIDE) {
        window->hide();
        window->setGeometry(rect);
        return TRUE;
    }
    window->setGeometry(rect);
    if (!window->isVisible() || window->isMinimized()) {
        window->showNormal();
    }
    // Showing a form for the first time loads and places it; the placement has the last word.
    if (window->geometry() != rect) {
        window->setGeometry(rect);
    }
    return TRUE;
}

int RealApi::GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXSCREEN:
        return screenSize(true);
    case SM_CYSCREEN:
        return screenSize(false);
    default:
        return 0;
    }
}

int RealApi::GetDeviceCaps(HDC, int index)
{
    switch (index) {
    case HORZRES:
        return screenSize(true);
    case VERTRES:
        return screenSize(false);
    default:
        return 0;
    }
}

} // namespace win32
