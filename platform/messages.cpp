// Notification windows, posted and registered messages, the message box, the message pump and Sleep.
#include "platform/notification_windows.h"
#include "platform/real_api.h"

#include <QCoreApplication>
#include <QHash>
#include <QMessageBox>
#include <QThread>

namespace win32 {

namespace {

// Registered message numbers live in the range Windows gives them.
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;
constexpr int IDOK = 1;

QMessageBox::Icon iconForStyle(int style)
{
    switch (style & 0xF0) {
    case 16:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case 48:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

HWND RealApi::CreateWindowExA(DWORD, const char* lpClassName, const char*, DWORD, int, int, int, int,
                              HWND, HMENU, HINSTANCE, void*)
{
    // Only the message-only kind exists here; class names compare without regard to case.
    if (lpClassName == nullptr || qstricmp(lpClassName, "STATIC") != 0) {
        return 0;
    }
    return NotificationWindows::instance().create();
}

WNDPROC RealApi::SetWindowLongA(HWND hWnd, int nIndex, WNDPROC dwNewLong)
{
    if (nIndex != GWL_WNDPROC) {
        return nullptr;
    }
    return NotificationWindows::instance().setProcedure(hWnd, dwNewLong);
}

LONG_PTR RealApi::SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    if (nIndex != GWLP_USERDATA) {
        return 0;
    }
    return NotificationWindows::instance().setUserData(hWnd, dwNewLong);
}

LONG_PTR RealApi::GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    return nIndex == GWLP_USERDATA ? NotificationWindows::instance().userData(hWnd) : 0;
}

BOOL RealApi::DestroyWindow(HWND hWnd)
{
    return NotificationWindows::instance().destroy(hWnd) ? TRUE : FALSE;
}

UINT RealApi::RegisterWindowMessageA(const char* lpString)
{
    static QHash<QString, UINT> registered;
    if (lpString == nullptr || *lpString == '\0') {
        return 0;
    }
    const QString key = QString::fromLocal8Bit(lpString).toCaseFolded();
    const auto it = registered.constFind(key);
    if (it != registered.constEnd()) {
        return it.value();
    }
    const UINT number = kFirstRegisteredMessage + static_cast<UINT>(registered.size());
    if (number > kLastRegisteredMessage) {
        return 0;
    }
    registered.insert(key, number);
    return number;
}

BOOL RealApi::PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return NotificationWindows::instance().post(hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

LRESULT sendToNotificationWindow(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return NotificationWindows::instance().send(hWnd, Msg, wParam, lParam);
}

void RealApi::Sleep(DWORD dwMilliseconds)
{
    QThread::msleep(dwMilliseconds);
}

int RealApi::MsgBox(const QString& prompt, int buttons, const QString& title)
{
    // exec() runs a loop of its own, so posted messages and socket notifications keep arriving.
    QMessageBox box;
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt);
    box.setIcon(iconForStyle(buttons));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

void RealApi::DoEvents()
{
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace win32
