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

} // namespace win32
