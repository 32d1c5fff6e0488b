// Placeholder bodies; the window-message layer replaces them.
#include "platform/real_api.h"

namespace win32 {

HWND RealApi::CreateWindowExA(DWORD, const char*, const char*, DWORD, int, int, int, int, HWND, HMENU,
                              HINSTANCE, void*) { return 0; }
WNDPROC RealApi::SetWindowLongA(HWND, int, WNDPROC) { return nullptr; }
BOOL RealApi::DestroyWindow(HWND) { return FALSE; }
UINT RealApi::RegisterWindowMessageA(const char*) { return 0; }
BOOL RealApi::PostMessageA(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void RealApi::Sleep(DWORD) {}
int RealApi::MsgBox(const QString&, int, const QString&) { return 1; }
void RealApi::DoEvents() {}
LRESULT sendToNotificationWindow(HWND, UINT, WPARAM, LPARAM) { return 0; }

} // namespace win32
