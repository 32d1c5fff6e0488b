// Handle numbers for windows and sockets. One counter serves both, and a number is never given out
// twice in a process, so a stale handle can never name an unrelated window, socket or descriptor.
#pragma once

#include "platform/win32.h"

class QWidget;

namespace win32 {

// A fresh handle number; never 0 and never reused.
std::int32_t newHandle();

// The window handle of a widget: given on the first request, the same afterwards, and never reused
// after the widget is gone.
HWND handleOf(QWidget* widget);
// The live widget behind a handle, or nullptr (unknown, stale, or not a widget's handle).
QWidget* widgetOf(HWND hWnd);

// The device context of a widget's surface: a handle of the same kind, given on the first request
// and the same afterwards. It answers for the screen the widget is on at the time it is asked.
HDC deviceContextOf(QWidget* widget);
// The live widget whose surface the context draws on, or nullptr (never issued, or stale).
QWidget* widgetOfDeviceContext(HDC hdc);

} // namespace win32
