// A stand-in for the platform calls that writes one line per call, in call order, and forwards the
// call to the real implementation, so a test can record a real run and check the order of calls.
//
//     RecordingApi api;            // installed now, the previous implementation is back at scope end
//     ... run the code ...
//     EXPECT_EQ(api.only({"closesocket", "DestroyWindow"}),
//               QStringList({"closesocket(0)", "DestroyWindow(0)"}));
//
// Lines are "Name(arg,arg,...)": numbers in decimal, texts as they are with CR, LF and TAB written as
// \r, \n and \t, null pointers as "null", other pointers as pointerText(p), socket addresses as
// "family:port:a.b.c.d" or "family:port:[v6 address]" with the port in host order, lookup hints as
// "family:socktype:protocol:flags". Receive buffers are left out: "recv(s,len,flags)".
//
// MsgBox never shows a box unless told to: by default it returns 1 (OK) at once. A test can script a
// few calls instead of forwarding them by setting the matching std::function below.
#pragma once

#include "platform/win32.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class RecordingApi final : public win32::Api
{
public:
    RecordingApi();
    ~RecordingApi() override;
    RecordingApi(const RecordingApi&) = delete;
    RecordingApi& operator=(const RecordingApi&) = delete;

    // Every call so far, in order.
    QStringList calls;
    // The calls whose name is one of `names`, in order.
    QStringList only(const QStringList& names) const;
    void clear() { calls.clear(); }
    static QString pointerText(const void* pointer);
    static QString pointerText(win32::WNDPROC procedure);

    // Scripted results. Unset: the call goes to the real implementation (MsgBox: returns 1).
    std::function<int(const QString& prompt, int buttons, const QString& title)> onMsgBox;
    std::function<const win32::HOSTENT*(const char* name)> onGethostbyname;
    std::function<std::uint32_t(const char* cp)> onInetAddr;
    std::function<win32::SOCKET(int af, int type, int protocol)> onSocket;
    std::function<int(win32::SOCKET s, const win32::sockaddr* name, int namelen)> onConnect;
    // The answer of an asynchronous lookup, in place of the real one: the addresses as text in
    // their order (none: the name is not found), posted to the window at once; or no answer ever.
    std::function<std::optional<QStringList>(const char* node)> onLookup;
    // The bytes a recv receives (at most its length), in place of the socket's.
    std::function<QByteArray(win32::SOCKET s)> onRecv;
    std::function<win32::HWND(const char* className, const char* windowName)> onCreateWindowExA;
    // Lets the real MsgBox show its box (for tests that close it themselves).
    bool showMessageBoxes = false;

    // Convenience scripts: gethostbyname answers with this one IPv4 address (network byte order),
    // or with null.
    void resolveTo(std::uint32_t address);
    void failResolve();
    // Asynchronous lookups answer with these addresses ("::1", "127.0.0.12"), in this order.
    void answerLookups(const QStringList& addresses);

    // win32::Api
    int WSAStartup(std::uint16_t wVersionRequested, win32::WSADATA* lpWSAData) override;
    win32::SOCKET socket(int af, int type, int protocol) override;
    int connect(win32::SOCKET s, const win32::sockaddr* name, int namelen) override;
    int WSAAsyncSelect(win32::SOCKET s, win32::HWND hWnd, win32::UINT wMsg, win32::LONG lEvent) override;
    int recv(win32::SOCKET s, char* buf, int len, int flags) override;
    int send(win32::SOCKET s, const char* buf, int len, int flags) override;
    int closesocket(win32::SOCKET s) override;
    int getsockname(win32::SOCKET s, win32::sockaddr* name, int* namelen) override;
    const win32::HOSTENT* gethostbyname(const char* name) override;
    win32::HANDLE WSAAsyncGetAddrInfo(win32::HWND hWnd, win32::UINT wMsg, const char* pNodeName,
                                      const char* pServiceName, const win32::ADDRINFOA* pHints, char* buf,
                                      int buflen) override;
    std::uint32_t inet_addr(const char* cp) override;
    int InetPtonA(int Family, const char* pszAddrString, void* pAddrBuf) override;
    const char* InetNtopA(int Family, const void* pAddr, char* pStringBuf,
                          std::size_t StringBufSize) override;
    std::uint16_t htons(std::uint16_t hostshort) override;
    int WSAGetLastError() override;
    win32::HWND CreateWindowExA(win32::DWORD dwExStyle, const char* lpClassName, const char* lpWindowName,
                                win32::DWORD dwStyle, int x, int y, int nWidth, int nHeight,
                                win32::HWND hWndParent, win32::HMENU hMenu, win32::HINSTANCE hInstance,
                                void* lpParam) override;
    win32::WNDPROC SetWindowLongA(win32::HWND hWnd, int nIndex, win32::WNDPROC dwNewLong) override;
    win32::LONG_PTR SetWindowLongPtrA(win32::HWND hWnd, int nIndex, win32::LONG_PTR dwNewLong) override;
    win32::LONG_PTR GetWindowLongPtrA(win32::HWND hWnd, int nIndex) override;
    win32::BOOL DestroyWindow(win32::HWND hWnd) override;
    win32::UINT RegisterWindowMessageA(const char* lpString) override;
    win32::BOOL PostMessageA(win32::HWND hWnd, win32::UINT Msg, win32::WPARAM wParam,
                             win32::LPARAM lParam) override;
    win32::LRESULT SendMessageA(win32::HWND hWnd, win32::UINT Msg, win32::WPARAM wParam,
                                win32::LPARAM lParam) override;
    win32::HWND SetCapture(win32::HWND hWnd) override;
    win32::BOOL ReleaseCapture() override;
    win32::BOOL SystemParametersInfoA(win32::UINT uiAction, win32::UINT uiParam, void* pvParam,
                                      win32::UINT fWinIni) override;
    win32::BOOL SetWindowPos(win32::HWND hWnd, win32::HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                             win32::UINT uFlags) override;
    win32::BOOL GetWindowPlacement(win32::HWND hWnd, win32::WINDOWPLACEMENT* lpwndpl) override;
    win32::BOOL SetWindowPlacement(win32::HWND hWnd, const win32::WINDOWPLACEMENT* lpwndpl) override;
    int GetSystemMetrics(int nIndex) override;
    int GetDeviceCaps(win32::HDC hdc, int index) override;
    void Sleep(win32::DWORD dwMilliseconds) override;
    int MsgBox(const QString& prompt, int buttons, const QString& title) override;
    void DoEvents() override;

private:
    void record(const QString& name, const QStringList& arguments = {});
    win32::HANDLE answerLookup(win32::HWND hWnd, win32::UINT wMsg, const QStringList& addresses,
                               const char* service, const win32::ADDRINFOA* hints, char* buf, int buflen);

    win32::Api& m_real;
    win32::Api* m_previous;
    // Storage for resolveTo().
    std::uint32_t m_address = 0;
    char* m_addressList[2] = {nullptr, nullptr};
    win32::HOSTENT m_entry;
};
