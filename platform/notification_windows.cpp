#include "platform/notification_windows.h"

#include "platform/handles.h"
#include "platform/posted_message.h"

#include <QCoreApplication>

namespace win32 {

namespace {

LRESULT defaultProcedure(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

} // namespace

NotificationWindows& NotificationWindows::instance()
{
    // Never deleted: posted messages may still name it while the application object goes away.
    static auto* windows = new NotificationWindows;
    return *windows;
}

HWND NotificationWindows::create()
{
    const HWND handle = newHandle();
    m_procedures.insert(handle, &defaultProcedure);
    return handle;
}

bool NotificationWindows::isLive(HWND hWnd) const
{
    return m_procedures.contains(hWnd);
}

WNDPROC NotificationWindows::setProcedure(HWND hWnd, WNDPROC procedure)
{
    const auto it = m_procedures.find(hWnd);
    if (it == m_procedures.end()) {
        return nullptr;
    }
    const WNDPROC previous = it.value();
    it.value() = procedure;
    return previous;
}

bool NotificationWindows::destroy(HWND hWnd)
{
    // What is still queued for the window stays in Qt's queue and is dropped at delivery.
    m_userData.remove(hWnd);
    return m_procedures.remove(hWnd) > 0;
}

LONG_PTR NotificationWindows::setUserData(HWND hWnd, LONG_PTR value)
{
    if (!isLive(hWnd)) {
        return 0;
    }
    const LONG_PTR previous = m_userData.value(hWnd, 0);
    m_userData.insert(hWnd, value);
    return previous;
}

LONG_PTR NotificationWindows::userData(HWND hWnd) const
{
    return m_userData.value(hWnd, 0);
}

bool NotificationWindows::post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, QObject* origin)
{
    if (!isLive(hWnd)) {
        return false;
    }
    QCoreApplication::postEvent(this, new PostedMessage(hWnd, msg, wParam, lParam, origin));
    return true;
}

LRESULT NotificationWindows::send(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC procedure = m_procedures.value(hWnd, nullptr);
    // The procedure may destroy its own window; nothing here touches the table after the call.
    return procedure != nullptr ? procedure(hWnd, msg, wParam, lParam) : 0;
}

void NotificationWindows::customEvent(QEvent* event)
{
    if (event->type() != PostedMessage::eventType()) {
        return;
    }
    const auto* message = static_cast<PostedMessage*>(event);
    if (message->originGone()) {
        return;
    }
    send(message->hWnd, message->msg, message->wParam, message->lParam);
}

} // namespace win32
