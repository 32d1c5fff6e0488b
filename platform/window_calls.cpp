// Window moves, always-on-top, placement and screen metrics on Qt. The pointer capture, and the
// move that follows the pointer where no window manager moves the window, are in pointer_capture.cpp.
#include "platform/window_calls.h"

#include "platform/handles.h"
#include "platform/pointer_capture.h"
#include "platform/real_api.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace win32 {

namespace {

constexpr char kTopmostProperty[] = "_qp_topmost";

bool dragFull = false;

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
    startFollowingPointer(window);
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

int RealApi::GetDeviceCaps(HDC hdc, int index)
{
    // A context answers for the screen its window is on now; one never issued answers nothing.
    const QWidget* widget = widgetOfDeviceContext(hdc);
    const QScreen* screen = widget != nullptr ? widget->window()->screen() : nullptr;
    if (screen == nullptr) {
        return 0;
    }
    switch (index) {
    case HORZRES:
        return screen->geometry().width();
    case VERTRES:
        return screen->geometry().height();
    default:
        return 0;
    }
}

} // namespace win32
