// State the window calls keep for themselves, which the window system does not report back. The
// pointer capture's holder and the window move's pointer following are in pointer_capture.h.
#pragma once

#include "platform/win32.h"

namespace win32 {

// The layer's own "show window contents while dragging" flag, set by
// SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, ...).
bool dragFullWindows();
// Whether SetWindowPos made the window always on top (the window's flags do not report it).
bool isTopmost(HWND hWnd);

} // namespace win32
