// Capture, window moves, always-on-top, placement and screen metrics on Qt.
#include "platform/real_api.h"
#include "platform/window_calls.h"

namespace win32 {

namespace {
bool dragFull = false;
} // namespace

bool dragFullWindows() { return dragFull; }
bool isTopmost(HWND) { return false; }
bool isFollowingPointer() { return false; }
HWND captureHolder() { return 0; }

LRESULT RealApi::SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return sendToNotificationWindow(hWnd, Msg, wParam, lParam);
}
HWND RealApi::SetCapture(HWND) { return 0; }
BOOL RealApi::ReleaseCapture() { return FALSE; }
BOOL RealApi::SystemParametersInfoA(UINT, UINT, void*, UINT) { return FALSE; }
BOOL RealApi::SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return FALSE; }
BOOL RealApi::GetWindowPlacement(HWND, WINDOWPLACEMENT*) { return FALSE; }
BOOL RealApi::SetWindowPlacement(HWND, const WINDOWPLACEMENT*) { return FALSE; }
int RealApi::GetSystemMetrics(int) { return 0; }
int RealApi::GetDeviceCaps(HDC, int) { return 0; }

} // namespace win32
