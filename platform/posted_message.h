// One window message waiting in Qt's event queue for its notification window.
#pragma once

#include "platform/win32.h"

#include <QEvent>
#include <QPointer>

namespace win32 {

class PostedMessage final : public QEvent
{
public:
    PostedMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, QObject* origin)
        : QEvent(eventType())
        , hWnd(hWnd)
        , msg(msg)
        , wParam(wParam)
        , lParam(lParam)
        , origin(origin)
        , hasOrigin(origin != nullptr)
    {
    }

    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    // A message posted on behalf of an object (a socket) is dropped once that object is gone.
    bool originGone() const { return hasOrigin && origin.isNull(); }

    const HWND hWnd;
    const UINT msg;
    const WPARAM wParam;
    const LPARAM lParam;

private:
    const QPointer<QObject> origin;
    const bool hasOrigin;
};

} // namespace win32
