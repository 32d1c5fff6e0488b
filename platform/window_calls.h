// State the window calls keep for themselves, which the window system does not report back.
#pragma once

#include "platform/win32.h"

namespace win32 {

// The layer's own "show window contents while dragging" flag, set by
// SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, ...).
bool dragFullWindows();
// Whether SetWindowPos made the window always on top (the window's flags do not report it).
bool isTopmost(HWND hWnd);
// Whether a window move started by WM_NCLBUTTONDOWN is following the pointer (where no window
// manager moves the window).
bool isFollowingPointer();
// The window that holds the pointer capture (as SetCapture named it), or 0. A holder whose window a
// modal window blocks still holds it: the capture resumes when the block ends.
HWND captureHolder();

} // namespace win32
