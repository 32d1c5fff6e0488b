// The pointer capture that SetCapture and ReleaseCapture keep, one for the whole thread, and the
// window move that follows the pointer where no window manager moves the window.
#pragma once

#include "platform/win32.h"

class QWidget;

namespace win32 {

// The window that holds the pointer capture (as SetCapture named it), or 0. A holder whose window a
// modal window blocks still holds it: the capture resumes when the block ends.
HWND captureHolder();

// Moves the window with the pointer while the button that pressed its title bar stays held. Does
// nothing when no button is held.
void startFollowingPointer(QWidget* window);
// Whether a window move started by WM_NCLBUTTONDOWN is following the pointer (where no window
// manager moves the window).
bool isFollowingPointer();

} // namespace win32
