// The real implementation of the platform calls. Its members are defined in the file of the service
// they belong to: winsock.cpp (sockets), async_lookup.cpp (name lookups), messages.cpp (notification windows, posted messages, the
// message box, the message pump, Sleep), pointer_capture.cpp (SetCapture, ReleaseCapture) and
// window_calls.cpp (window moves, always-on-top, placement, screen metrics).
#pragma once

#include "platform/win32.h"

namespace win32 {

class RealApi final : public Api
{
public:
    int WSAStartup(std::uint16_t wVersionRequested, WSADATA* lpWSAData) override;
    SOCKET socket(int af, int type, int protocol) override;
    int connect(SOCKET s, const sockaddr* name, int namelen) override;
    int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, LONG lEvent) override;
    int recv(SOCKET s, char* buf, int len, int flags) override;
    int send(SOCKET s, const char* buf, int len, int flags) override;
    int closesocket(SOCKET s) override;
    int getsockname(SOCKET s, sockaddr* name, int* namelen) override;
    const HOSTENT* gethostbyname(const char* name) override;
    HANDLE WSAAsyncGetAddrInfo(HWND hWnd, UINT wMsg, const char* pNodeName, const char* pServiceName,
                               const ADDRINFOA* pHints, char* buf, int buflen) override;
    std::uint32_t inet_addr(const char* cp) override;
    int InetPtonA(int Family, const char* pszAddrString, void* pAddrBuf) override;
    const char* InetNtopA(int Family, const void* pAddr, char* pStringBuf,
                          std::size_t StringBufSize) override;
    std::uint16_t htons(std::uint16_t hostshort) override;
    int WSAGetLastError() override;

    HWND CreateWindowExA(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName,
                         DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                         HMENU hMenu, HINSTANCE hInstance, void* lpParam) override;
    WNDPROC SetWindowLongA(HWND hWnd, int nIndex, WNDPROC dwNewLong) override;
    LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) override;
    LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) override;
    BOOL DestroyWindow(HWND hWnd) override;
    UINT RegisterWindowMessageA(const char* lpString) override;
    BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) override;
    HWND SetCapture(HWND hWnd) override;
    BOOL ReleaseCapture() override;
    BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni) override;
    BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                      UINT uFlags) override;
    BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl) override;
    BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl) override;
    int GetSystemMetrics(int nIndex) override;
    int GetDeviceCaps(HDC hdc, int index) override;
    void Sleep(DWORD dwMilliseconds) override;

    int MsgBox(const QString& prompt, int buttons, const QString& title) override;
    void DoEvents() override;
};

// Defined in messages.cpp: calls the procedure of a notification ("STATIC") window directly and
// returns its result; 0 for a handle that is not a live notification window.
LRESULT sendToNotificationWindow(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

} // namespace win32
