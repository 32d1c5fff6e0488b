// The hidden windows that only receive messages ("STATIC" windows with a replaceable procedure), and
// the queue of messages posted to them.
//
// Posted messages travel as events through Qt's own queue, so every loop that dispatches events
// (the main loop, a modal message box, DoEvents) delivers them, in the order they were posted. A
// message reaches the procedure the window has when it is delivered; a message for a window that
// has been destroyed in the meantime is dropped, which cannot hit another window because handle
// numbers are never reused.
#pragma once

#include "platform/win32.h"

#include <QHash>
#include <QObject>

namespace win32 {

class NotificationWindows final : public QObject
{
public:
    static NotificationWindows& instance();

    HWND create();
    bool isLive(HWND hWnd) const;
    // Returns the previous procedure, or nullptr (and changes nothing) when the window is not live.
    WNDPROC setProcedure(HWND hWnd, WNDPROC procedure);
    bool destroy(HWND hWnd);
    // The owner's value kept with the window; 0 for a window that is not live.
    LONG_PTR setUserData(HWND hWnd, LONG_PTR value);
    LONG_PTR userData(HWND hWnd) const;

    // Queues the message; false when the window is not live. `origin`, when given, is the object the
    // message reports on: once it is deleted, the message is dropped undelivered.
    bool post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, QObject* origin = nullptr);
    // Calls the window's procedure at once; 0 when the window is not live.
    LRESULT send(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    void customEvent(QEvent* event) override;

private:
    NotificationWindows() = default;

    QHash<HWND, WNDPROC> m_procedures;
    QHash<HWND, LONG_PTR> m_userData;
};

} // namespace win32
