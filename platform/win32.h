// The Win32 and Windows Sockets calls the program is written against, provided on Linux by Qt 6 and
// non-blocking POSIX sockets.
//
// Every call goes through one small interface, `win32::Api`, so that a unit test can install a
// recording stand-in with `win32::setApi()` and check the order of the calls. The real implementation
// is the default and the only one the program links. The free functions below forward to the
// installed interface; code outside platform/ calls only the free functions.
//
// Handles (windows and sockets) are our own numbers from a table that never reuses a number, so a
// close or destroy of a stale handle is a harmless no-op that cannot reach an unrelated window or
// file descriptor.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace win32 {

using BOOL = std::int32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LONG_PTR = std::intptr_t; // wide enough for a pointer
using HWND = std::int32_t;
using HDC = std::int32_t;
using HMENU = std::int32_t;
using HINSTANCE = std::int32_t;
using SOCKET = std::int32_t;
using HANDLE = std::int32_t; // a request of the platform's, numbered like windows and sockets
using WPARAM = std::int32_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Windows Sockets
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
// recv flags
constexpr int MSG_OOB = 1;
constexpr int MSG_PEEK = 2; // look at waiting bytes and leave them there
constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_INET6 = 23;
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;
constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFFu;
constexpr LONG FD_READ = 1;
constexpr LONG FD_WRITE = 2;
constexpr LONG FD_OOB = 4;
constexpr LONG FD_ACCEPT = 8;
constexpr LONG FD_CONNECT = 16;
constexpr LONG FD_CLOSE = 32;
// Why a name lookup gave no address: the high word of its reply.
constexpr int WSAHOST_NOT_FOUND = 11001; // no such name
constexpr int WSATRY_AGAIN = 11002;      // no answer from a name server, or a passing failure
constexpr int WSANO_RECOVERY = 11003;    // the lookup failed for good
constexpr int WSANO_DATA = 11004;        // the name exists but has no address
// getaddrinfo flags
constexpr int AI_NUMERICHOST = 0x04;
constexpr int AI_ADDRCONFIG = 0x400;

// The reply word of an asynchronous lookup: the answer's length in the low word, the error in the
// high word.
constexpr LPARAM WSAMAKEASYNCREPLY(int buflen, int error)
{
    return static_cast<LPARAM>((static_cast<std::uint32_t>(error & 0xFFFF) << 16)
                               | static_cast<std::uint32_t>(buflen & 0xFFFF));
}
constexpr int WSAGETASYNCBUFLEN(LPARAM lParam)
{
    return lParam & 0xFFFF;
}
constexpr int WSAGETASYNCERROR(LPARAM lParam)
{
    return (lParam >> 16) & 0xFFFF;
}

struct WSADATA {
    std::uint16_t wVersion = 0;
    std::uint16_t wHighVersion = 0;
    char szDescription[257] = {};
    char szSystemStatus[129] = {};
};

struct in_addr {
    std::uint32_t s_addr = 0; // network byte order
};

struct sockaddr_in {
    std::int16_t sin_family = 0;
    std::uint16_t sin_port = 0; // network byte order
    in_addr sin_addr;
    char sin_zero[8] = {};
};
static_assert(sizeof(sockaddr_in) == 16);

// The form every socket address can be passed as; the family says which one it is.
struct sockaddr
{
    std::uint16_t sa_family = 0;
    char sa_data[14] = {};
};
static_assert(sizeof(sockaddr) == 16);

struct in6_addr
{
    union
    {
        std::uint8_t Byte[16];
        std::uint16_t Word[8];
    } u = {};
};

struct sockaddr_in6
{
    std::int16_t sin6_family = 0;
    std::uint16_t sin6_port = 0; // network byte order
    std::uint32_t sin6_flowinfo = 0;
    in6_addr sin6_addr;
    std::uint32_t sin6_scope_id = 0;
};
static_assert(sizeof(sockaddr_in6) == 28);

// Room for an address of any family.
struct SOCKADDR_STORAGE
{
    std::int16_t ss_family = 0;
    char ss_pad1[6] = {};
    std::int64_t ss_align = 0;
    char ss_pad2[112] = {};
};
static_assert(sizeof(SOCKADDR_STORAGE) == 128);

// One address of a lookup's answer; the answer is a chain of them.
struct ADDRINFOA
{
    int ai_flags = 0;
    int ai_family = 0;
    int ai_socktype = 0;
    int ai_protocol = 0;
    std::size_t ai_addrlen = 0;
    char* ai_canonname = nullptr;
    sockaddr* ai_addr = nullptr;
    ADDRINFOA* ai_next = nullptr;
};

struct HOSTENT {
    char* h_name = nullptr;
    char** h_aliases = nullptr;
    std::int16_t h_addrtype = 0;
    std::int16_t h_length = 0;
    char** h_addr_list = nullptr; // null-terminated list of addresses, network byte order
};

// Window messages and window calls
constexpr int GWL_WNDPROC = -4;
constexpr int GWLP_USERDATA = -21;
constexpr UINT WM_NCLBUTTONDOWN = 0xA1;
constexpr WPARAM HTCAPTION = 2;
constexpr UINT SPI_SETDRAGFULLWINDOWS = 37;
constexpr UINT SPIF_SENDCHANGE = 2;
constexpr HWND HWND_TOPMOST = -1;
constexpr HWND HWND_NOTOPMOST = -2;
constexpr UINT SWP_NOSIZE = 1;
constexpr UINT SWP_NOMOVE = 2;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;

// Message box styles
constexpr int MB_OK = 0;
constexpr int MB_ICONINFORMATION = 64;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct WINDOWPLACEMENT {
    UINT length = 0;
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);

// The seam. The real implementation is installed by default; a test may install its own and must put
// the real one back (setApi(nullptr)) when it is done.
class Api
{
public:
    virtual ~Api() = default;

    // Windows Sockets
    virtual int WSAStartup(std::uint16_t wVersionRequested, WSADATA* lpWSAData) = 0;
    virtual SOCKET socket(int af, int type, int protocol) = 0;
    // `name` is a sockaddr_in (AF_INET) or a sockaddr_in6 (AF_INET6) of `namelen` bytes.
    virtual int connect(SOCKET s, const sockaddr* name, int namelen) = 0;
    virtual int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, LONG lEvent) = 0;
    virtual int recv(SOCKET s, char* buf, int len, int flags) = 0;
    virtual int send(SOCKET s, const char* buf, int len, int flags) = 0;
    virtual int closesocket(SOCKET s) = 0;
    // The local end of a socket: its address and port once connected, as a sockaddr_in or a
    // sockaddr_in6; *namelen must leave room for it and gets its size.
    virtual int getsockname(SOCKET s, sockaddr* name, int* namelen) = 0;
    // The entry stays valid until the next call on this thread.
    virtual const HOSTENT* gethostbyname(const char* name) = 0;
    // Looks a name up as getaddrinfo does, on a thread of its own, and returns at once with the
    // request's handle (0 when it cannot start). When the answer is in, wMsg is posted to hWnd with
    // the handle in wParam and WSAMAKEASYNCREPLY(bytes, error) in lParam; the addresses are then a
    // chain of ADDRINFOA laid out in buf (its pointers point into buf), in the order getaddrinfo
    // gave them, and addresses that do not fit are left off its end. buf is written only as the
    // message is delivered, so once hWnd is destroyed a late answer touches nothing.
    virtual HANDLE WSAAsyncGetAddrInfo(HWND hWnd, UINT wMsg, const char* pNodeName, const char* pServiceName,
                                       const ADDRINFOA* pHints, char* buf, int buflen) = 0;
    virtual std::uint32_t inet_addr(const char* cp) = 0;
    // Text to address and back for AF_INET and AF_INET6 (an in_addr or an in6_addr). InetPtonA
    // returns 1 for an address, 0 for other text; InetNtopA returns the buffer, or null.
    virtual int InetPtonA(int Family, const char* pszAddrString, void* pAddrBuf) = 0;
    virtual const char* InetNtopA(int Family, const void* pAddr, char* pStringBuf,
                                  std::size_t StringBufSize) = 0;
    virtual std::uint16_t htons(std::uint16_t hostshort) = 0;
    // The error code of the last failed socket call on this thread (the errno value).
    virtual int WSAGetLastError() = 0;

    // Windows
    virtual HWND CreateWindowExA(DWORD dwExStyle, const char* lpClassName, const char* lpWindowName,
                                 DWORD dwStyle, int x, int y, int nWidth, int nHeight,
                                 HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                 void* lpParam) = 0;
    // Only GWL_WNDPROC is supported; the value is a WNDPROC. Returns the previous procedure.
    virtual WNDPROC SetWindowLongA(HWND hWnd, int nIndex, WNDPROC dwNewLong) = 0;
    // Only GWLP_USERDATA is supported: a value the window keeps for its owner (0 when never set or
    // when the window is not live). Set returns the previous value.
    virtual LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) = 0;
    virtual LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) = 0;
    virtual BOOL DestroyWindow(HWND hWnd) = 0;
    virtual UINT RegisterWindowMessageA(const char* lpString) = 0;
    virtual BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual HWND SetCapture(HWND hWnd) = 0;
    virtual BOOL ReleaseCapture() = 0;
    virtual BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni) = 0;
    virtual BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                              UINT uFlags) = 0;
    virtual BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl) = 0;
    virtual BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl) = 0;
    virtual int GetSystemMetrics(int nIndex) = 0;
    virtual int GetDeviceCaps(HDC hdc, int index) = 0;
    virtual void Sleep(DWORD dwMilliseconds) = 0;

    // Forms toolkit services
    // Modal message box; returns when dismissed. Messages for other windows keep being dispatched.
    virtual int MsgBox(const QString& prompt, int buttons, const QString& title) = 0;
    // Handles every pending message, then returns.
    virtual void DoEvents() = 0;
};

// The installed implementation (the real one unless a test installed another).
Api& api();
// The real implementation.
Api& realApi();
// Installs `replacement`; nullptr puts the real implementation back.
void setApi(Api* replacement);

// The program's instance handle and the executable's file name without extension.
HINSTANCE appInstance();
std::string appExeName();

// Forwarders, so the program reads like the Windows program it is.
inline int WSAStartup(std::uint16_t v, WSADATA* d) { return api().WSAStartup(v, d); }
inline SOCKET socket(int af, int type, int protocol) { return api().socket(af, type, protocol); }
inline int connect(SOCKET s, const sockaddr* name, int namelen)
{
    return api().connect(s, name, namelen);
}
inline int connect(SOCKET s, const sockaddr_in* name, int namelen)
{
    return api().connect(s, reinterpret_cast<const sockaddr*>(name), namelen);
}
inline int WSAAsyncSelect(SOCKET s, HWND w, UINT m, LONG e) { return api().WSAAsyncSelect(s, w, m, e); }
inline int recv(SOCKET s, char* buf, int len, int flags) { return api().recv(s, buf, len, flags); }
inline int send(SOCKET s, const char* buf, int len, int flags) { return api().send(s, buf, len, flags); }
inline int closesocket(SOCKET s) { return api().closesocket(s); }
inline int getsockname(SOCKET s, sockaddr* name, int* namelen)
{
    return api().getsockname(s, name, namelen);
}
inline const HOSTENT* gethostbyname(const char* name) { return api().gethostbyname(name); }
inline HANDLE WSAAsyncGetAddrInfo(HWND w, UINT m, const char* node, const char* service,
                                  const ADDRINFOA* hints, char* buf, int buflen)
{
    return api().WSAAsyncGetAddrInfo(w, m, node, service, hints, buf, buflen);
}
inline std::uint32_t inet_addr(const char* cp) { return api().inet_addr(cp); }
inline int InetPtonA(int family, const char* text, void* address)
{
    return api().InetPtonA(family, text, address);
}
inline const char* InetNtopA(int family, const void* address, char* text, std::size_t size)
{
    return api().InetNtopA(family, address, text, size);
}
inline std::uint16_t htons(std::uint16_t v) { return api().htons(v); }
inline int WSAGetLastError() { return api().WSAGetLastError(); }
inline HWND CreateWindowExA(DWORD ex, const char* cls, const char* name, DWORD style, int x, int y,
                            int w, int h, HWND parent, HMENU menu, HINSTANCE inst, void* param)
{
    return api().CreateWindowExA(ex, cls, name, style, x, y, w, h, parent, menu, inst, param);
}
inline WNDPROC SetWindowLongA(HWND w, int i, WNDPROC p) { return api().SetWindowLongA(w, i, p); }
inline LONG_PTR SetWindowLongPtrA(HWND w, int i, LONG_PTR v) { return api().SetWindowLongPtrA(w, i, v); }
inline LONG_PTR GetWindowLongPtrA(HWND w, int i) { return api().GetWindowLongPtrA(w, i); }
inline BOOL DestroyWindow(HWND w) { return api().DestroyWindow(w); }
inline UINT RegisterWindowMessageA(const char* s) { return api().RegisterWindowMessageA(s); }
inline BOOL PostMessageA(HWND w, UINT m, WPARAM wp, LPARAM lp) { return api().PostMessageA(w, m, wp, lp); }
inline LRESULT SendMessageA(HWND w, UINT m, WPARAM wp, LPARAM lp) { return api().SendMessageA(w, m, wp, lp); }
inline HWND SetCapture(HWND w) { return api().SetCapture(w); }
inline BOOL ReleaseCapture() { return api().ReleaseCapture(); }
inline BOOL SystemParametersInfoA(UINT a, UINT p, void* pv, UINT f) { return api().SystemParametersInfoA(a, p, pv, f); }
inline BOOL SetWindowPos(HWND w, HWND after, int x, int y, int cx, int cy, UINT f)
{
    return api().SetWindowPos(w, after, x, y, cx, cy, f);
}
inline BOOL GetWindowPlacement(HWND w, WINDOWPLACEMENT* p) { return api().GetWindowPlacement(w, p); }
inline BOOL SetWindowPlacement(HWND w, const WINDOWPLACEMENT* p) { return api().SetWindowPlacement(w, p); }
inline int GetSystemMetrics(int i) { return api().GetSystemMetrics(i); }
inline int GetDeviceCaps(HDC hdc, int i) { return api().GetDeviceCaps(hdc, i); }
inline void Sleep(DWORD ms) { api().Sleep(ms); }
inline int MsgBox(const QString& prompt, int buttons, const QString& title)
{
    return api().MsgBox(prompt, buttons, title);
}
inline void DoEvents() { api().DoEvents(); }

} // namespace win32
