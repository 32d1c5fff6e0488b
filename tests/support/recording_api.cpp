#include "recording_api.h"

#include "platform/handles.h"
#include "platform/lookup_answer.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// The platform's family numbers, named before the system's macros take the names over.
constexpr int kWinInet = win32::AF_INET;
constexpr int kWinInet6 = win32::AF_INET6;
} // namespace

#include <arpa/inet.h>
#undef htons

namespace {

QString num(long long value)
{
    return QString::number(value);
}

QString text(QString value)
{
    return value.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
}

QString text(const char* value)
{
    return value == nullptr ? QStringLiteral("null") : text(QString::fromLocal8Bit(value));
}

QString bytes(const char* data, int length)
{
    if (data == nullptr) {
        return QStringLiteral("null");
    }
    return text(QString::fromLocal8Bit(QByteArray(data, std::max(length, 0))));
}

QString address(const win32::sockaddr* name)
{
    if (name == nullptr) {
        return QStringLiteral("null");
    }
    if (name->sa_family == kWinInet6) {
        win32::sockaddr_in6 in6;
        std::memcpy(&in6, name, sizeof in6);
        const auto* port = reinterpret_cast<const unsigned char*>(&in6.sin6_port);
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, in6.sin6_addr.u.Byte, text, sizeof text);
        return QStringLiteral("%1:%2:[%3]")
            .arg(in6.sin6_family)
            .arg(port[0] * 256 + port[1])
            .arg(QLatin1String(text));
    }
    win32::sockaddr_in in;
    std::memcpy(&in, name, sizeof in);
    const auto* port = reinterpret_cast<const unsigned char*>(&in.sin_port);
    const auto* ip = reinterpret_cast<const unsigned char*>(&in.sin_addr.s_addr);
    return QStringLiteral("%1:%2:%3.%4.%5.%6")
        .arg(in.sin_family)
        .arg(port[0] * 256 + port[1])
        .arg(ip[0])
        .arg(ip[1])
        .arg(ip[2])
        .arg(ip[3]);
}

QString hintsText(const win32::ADDRINFOA* hints)
{
    if (hints == nullptr) {
        return QStringLiteral("null");
    }
    return QStringLiteral("%1:%2:%3:%4")
        .arg(hints->ai_family)
        .arg(hints->ai_socktype)
        .arg(hints->ai_protocol)
        .arg(hints->ai_flags);
}

// The platform's form of an address given as text, with the port in host order.
std::optional<win32::SOCKADDR_STORAGE> storedAddress(const QString& text, std::uint16_t port)
{
    const QByteArray bytes = text.toLatin1();
    win32::SOCKADDR_STORAGE stored;
    if (text.contains(QLatin1Char(':'))) {
        win32::sockaddr_in6 in6;
        if (::inet_pton(AF_INET6, bytes.constData(), in6.sin6_addr.u.Byte) != 1) {
            return std::nullopt;
        }
        in6.sin6_family = kWinInet6;
        in6.sin6_port = ::htons(port);
        std::memcpy(&stored, &in6, sizeof in6);
        return stored;
    }
    win32::sockaddr_in in;
    if (::inet_pton(AF_INET, bytes.constData(), &in.sin_addr.s_addr) != 1) {
        return std::nullopt;
    }
    in.sin_family = kWinInet;
    in.sin_port = ::htons(port);
    std::memcpy(&stored, &in, sizeof in);
    return stored;
}

} // namespace

RecordingApi::RecordingApi()
    : m_real(win32::realApi())
    , m_previous(&win32::api())
{
    win32::setApi(this);
}

RecordingApi::~RecordingApi()
{
    win32::setApi(m_previous == &m_real ? nullptr : m_previous);
}

QStringList RecordingApi::only(const QStringList& names) const
{
    QStringList result;
    for (const QString& call : calls) {
        if (names.contains(call.section(QLatin1Char('('), 0, 0))) {
            result.append(call);
        }
    }
    return result;
}

QString RecordingApi::pointerText(const void* pointer)
{
    if (pointer == nullptr) {
        return QStringLiteral("null");
    }
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(pointer), 16);
}

QString RecordingApi::pointerText(win32::WNDPROC procedure)
{
    return pointerText(reinterpret_cast<const void*>(procedure));
}

void RecordingApi::resolveTo(std::uint32_t address)
{
    m_address = address;
    m_addressList[0] = reinterpret_cast<char*>(&m_address);
    m_entry.h_addrtype = 2;
    m_entry.h_length = 4;
    m_entry.h_addr_list = m_addressList;
    onGethostbyname = [this](const char*) { return &m_entry; };
}

void RecordingApi::failResolve()
{
    onGethostbyname = [](const char*) { return nullptr; };
}

void RecordingApi::answerLookups(const QStringList& addresses)
{
    onLookup = [addresses](const char*) { return std::optional<QStringList>(addresses); };
}

win32::HANDLE RecordingApi::answerLookup(win32::HWND hWnd, win32::UINT wMsg, const QStringList& addresses,
                                         const char* service, const win32::ADDRINFOA* hints, char* buf,
                                         int buflen)
{
    const auto port = static_cast<std::uint16_t>(service != nullptr ? std::atoi(service) : 0);
    win32::LookupAnswer answer;
    for (const QString& text : addresses) {
        if (const std::optional<win32::SOCKADDR_STORAGE> stored = storedAddress(text, port)) {
            answer.addresses.push_back(*stored);
        }
    }
    const int socktype = hints != nullptr ? hints->ai_socktype : 0;
    const int protocol = hints != nullptr ? hints->ai_protocol : 0;
    const int bytes = win32::layOutAnswer(answer.addresses, socktype, protocol, buf, buflen);
    const win32::HANDLE handle = win32::newHandle();
    m_real.PostMessageA(hWnd, wMsg, handle,
                        win32::WSAMAKEASYNCREPLY(bytes, bytes > 0 ? 0 : win32::WSAHOST_NOT_FOUND));
    return handle;
}

void RecordingApi::record(const QString& name, const QStringList& arguments)
{
    calls.append(name + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QLatin1Char(')'));
}

int RecordingApi::WSAStartup(std::uint16_t wVersionRequested, win32::WSADATA* lpWSAData)
{
    record(QStringLiteral("WSAStartup"), {num(wVersionRequested)});
    return m_real.WSAStartup(wVersionRequested, lpWSAData);
}

win32::SOCKET RecordingApi::socket(int af, int type, int protocol)
{
    record(QStringLiteral("socket"), {num(af), num(type), num(protocol)});
    return onSocket ? onSocket(af, type, protocol) : m_real.socket(af, type, protocol);
}

int RecordingApi::connect(win32::SOCKET s, const win32::sockaddr* name, int namelen)
{
    record(QStringLiteral("connect"), {num(s), address(name), num(namelen)});
    return onConnect ? onConnect(s, name, namelen) : m_real.connect(s, name, namelen);
}

int RecordingApi::WSAAsyncSelect(win32::SOCKET s, win32::HWND hWnd, win32::UINT wMsg, win32::LONG lEvent)
{
    record(QStringLiteral("WSAAsyncSelect"), {num(s), num(hWnd), num(wMsg), num(lEvent)});
    return m_real.WSAAsyncSelect(s, hWnd, wMsg, lEvent);
}

int RecordingApi::recv(win32::SOCKET s, char* buf, int len, int flags)
{
    record(QStringLiteral("recv"), {num(s), num(len), num(flags)});
    if (onRecv) {
        const QByteArray bytes = onRecv(s).left(len);
        std::copy(bytes.cbegin(), bytes.cend(), buf);
        return int(bytes.size());
    }
    return m_real.recv(s, buf, len, flags);
}

int RecordingApi::getsockname(win32::SOCKET s, win32::sockaddr* name, int* namelen)
{
    record(QStringLiteral("getsockname"), {num(s)});
    return m_real.getsockname(s, name, namelen);
}

int RecordingApi::send(win32::SOCKET s, const char* buf, int len, int flags)
{
    record(QStringLiteral("send"), {num(s), bytes(buf, len), num(len), num(flags)});
    return m_real.send(s, buf, len, flags);
}

int RecordingApi::closesocket(win32::SOCKET s)
{
    record(QStringLiteral("closesocket"), {num(s)});
    return m_real.closesocket(s);
}

const win32::HOSTENT* RecordingApi::gethostbyname(const char* name)
{
    record(QStringLiteral("gethostbyname"), {text(name)});
    return onGethostbyname ? onGethostbyname(name) : m_real.gethostbyname(name);
}

win32::HANDLE RecordingApi::WSAAsyncGetAddrInfo(win32::HWND hWnd, win32::UINT wMsg, const char* pNodeName,
                                                const char* pServiceName, const win32::ADDRINFOA* pHints,
                                                char* buf, int buflen)
{
    record(QStringLiteral("WSAAsyncGetAddrInfo"),
           {num(hWnd), num(wMsg), text(pNodeName), text(pServiceName), hintsText(pHints), num(buflen)});
    if (!onLookup) {
        return m_real.WSAAsyncGetAddrInfo(hWnd, wMsg, pNodeName, pServiceName, pHints, buf, buflen);
    }
    const std::optional<QStringList> addresses = onLookup(pNodeName);
    if (!addresses) {
        return win32::newHandle(); // held: the answer never comes
    }
    return answerLookup(hWnd, wMsg, *addresses, pServiceName, pHints, buf, buflen);
}

std::uint32_t RecordingApi::inet_addr(const char* cp)
{
    record(QStringLiteral("inet_addr"), {text(cp)});
    return onInetAddr ? onInetAddr(cp) : m_real.inet_addr(cp);
}

int RecordingApi::InetPtonA(int Family, const char* pszAddrString, void* pAddrBuf)
{
    record(QStringLiteral("InetPtonA"), {num(Family), text(pszAddrString)});
    return m_real.InetPtonA(Family, pszAddrString, pAddrBuf);
}

const char* RecordingApi::InetNtopA(int Family, const void* pAddr, char* pStringBuf,
                                    std::size_t StringBufSize)
{
    record(QStringLiteral("InetNtopA"), {num(Family)});
    return m_real.InetNtopA(Family, pAddr, pStringBuf, StringBufSize);
}

std::uint16_t RecordingApi::htons(std::uint16_t hostshort)
{
    record(QStringLiteral("htons"), {num(hostshort)});
    return m_real.htons(hostshort);
}

int RecordingApi::WSAGetLastError()
{
    record(QStringLiteral("WSAGetLastError"));
    return m_real.WSAGetLastError();
}

win32::HWND RecordingApi::CreateWindowExA(win32::DWORD dwExStyle, const char* lpClassName,
                                          const char* lpWindowName, win32::DWORD dwStyle, int x, int y,
                                          int nWidth, int nHeight, win32::HWND hWndParent,
                                          win32::HMENU hMenu, win32::HINSTANCE hInstance, void* lpParam)
{
    record(QStringLiteral("CreateWindowExA"),
           {num(dwExStyle), text(lpClassName), text(lpWindowName), num(dwStyle), num(x), num(y),
            num(nWidth), num(nHeight), num(hWndParent), num(hMenu), num(hInstance), pointerText(lpParam)});
    if (onCreateWindowExA) {
        return onCreateWindowExA(lpClassName, lpWindowName);
    }
    return m_real.CreateWindowExA(dwExStyle, lpClassName, lpWindowName, dwStyle, x, y, nWidth, nHeight,
                                  hWndParent, hMenu, hInstance, lpParam);
}

win32::WNDPROC RecordingApi::SetWindowLongA(win32::HWND hWnd, int nIndex, win32::WNDPROC dwNewLong)
{
    record(QStringLiteral("SetWindowLongA"), {num(hWnd), num(nIndex), pointerText(dwNewLong)});
    return m_real.SetWindowLongA(hWnd, nIndex, dwNewLong);
}

win32::LONG_PTR RecordingApi::SetWindowLongPtrA(win32::HWND hWnd, int nIndex, win32::LONG_PTR dwNewLong)
{
    record(QStringLiteral("SetWindowLongPtrA"), {num(hWnd), num(nIndex), pointerText(reinterpret_cast<const void*>(dwNewLong))});
    return m_real.SetWindowLongPtrA(hWnd, nIndex, dwNewLong);
}

win32::LONG_PTR RecordingApi::GetWindowLongPtrA(win32::HWND hWnd, int nIndex)
{
    record(QStringLiteral("GetWindowLongPtrA"), {num(hWnd), num(nIndex)});
    return m_real.GetWindowLongPtrA(hWnd, nIndex);
}

win32::BOOL RecordingApi::DestroyWindow(win32::HWND hWnd)
{
    record(QStringLiteral("DestroyWindow"), {num(hWnd)});
    return m_real.DestroyWindow(hWnd);
}

win32::UINT RecordingApi::RegisterWindowMessageA(const char* lpString)
{
    record(QStringLiteral("RegisterWindowMessageA"), {text(lpString)});
    return m_real.RegisterWindowMessageA(lpString);
}

win32::BOOL RecordingApi::PostMessageA(win32::HWND hWnd, win32::UINT Msg, win32::WPARAM wParam,
                                       win32::LPARAM lParam)
{
    record(QStringLiteral("PostMessageA"), {num(hWnd), num(Msg), num(wParam), num(lParam)});
    return m_real.PostMessageA(hWnd, Msg, wParam, lParam);
}

win32::LRESULT RecordingApi::SendMessageA(win32::HWND hWnd, win32::UINT Msg, win32::WPARAM wParam,
                                          win32::LPARAM lParam)
{
    record(QStringLiteral("SendMessageA"), {num(hWnd), num(Msg), num(wParam), num(lParam)});
    return m_real.SendMessageA(hWnd, Msg, wParam, lParam);
}

win32::HWND RecordingApi::SetCapture(win32::HWND hWnd)
{
    record(QStringLiteral("SetCapture"), {num(hWnd)});
    return m_real.SetCapture(hWnd);
}

win32::BOOL RecordingApi::ReleaseCapture()
{
    record(QStringLiteral("ReleaseCapture"));
    return m_real.ReleaseCapture();
}

win32::BOOL RecordingApi::SystemParametersInfoA(win32::UINT uiAction, win32::UINT uiParam, void* pvParam,
                                                win32::UINT fWinIni)
{
    record(QStringLiteral("SystemParametersInfoA"),
           {num(uiAction), num(uiParam), pointerText(pvParam), num(fWinIni)});
    return m_real.SystemParametersInfoA(uiAction, uiParam, pvParam, fWinIni);
}

win32::BOOL RecordingApi::SetWindowPos(win32::HWND hWnd, win32::HWND hWndInsertAfter, int X, int Y, int cx,
                                       int cy, win32::UINT uFlags)
{
    record(QStringLiteral("SetWindowPos"),
           {num(hWnd), num(hWndInsertAfter), num(X), num(Y), num(cx), num(cy), num(uFlags)});
    return m_real.SetWindowPos(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
}

win32::BOOL RecordingApi::GetWindowPlacement(win32::HWND hWnd, win32::WINDOWPLACEMENT* lpwndpl)
{
    record(QStringLiteral("GetWindowPlacement"), {num(hWnd)});
    return m_real.GetWindowPlacement(hWnd, lpwndpl);
}

win32::BOOL RecordingApi::SetWindowPlacement(win32::HWND hWnd, const win32::WINDOWPLACEMENT* lpwndpl)
{
    QStringList arguments {num(hWnd)};
    if (lpwndpl == nullptr) {
        arguments << QStringLiteral("null");
    } else {
        const win32::RECT& r = lpwndpl->rcNormalPosition;
        arguments << num(lpwndpl->showCmd) << num(r.left) << num(r.top) << num(r.right) << num(r.bottom);
    }
    record(QStringLiteral("SetWindowPlacement"), arguments);
    return m_real.SetWindowPlacement(hWnd, lpwndpl);
}

int RecordingApi::GetSystemMetrics(int nIndex)
{
    record(QStringLiteral("GetSystemMetrics"), {num(nIndex)});
    return m_real.GetSystemMetrics(nIndex);
}

int RecordingApi::GetDeviceCaps(win32::HDC hdc, int index)
{
    record(QStringLiteral("GetDeviceCaps"), {num(hdc), num(index)});
    return m_real.GetDeviceCaps(hdc, index);
}

void RecordingApi::Sleep(win32::DWORD dwMilliseconds)
{
    record(QStringLiteral("Sleep"), {num(dwMilliseconds)});
    m_real.Sleep(dwMilliseconds);
}

int RecordingApi::MsgBox(const QString& prompt, int buttons, const QString& title)
{
    record(QStringLiteral("MsgBox"), {text(prompt), num(buttons), text(title)});
    if (onMsgBox) {
        return onMsgBox(prompt, buttons, title);
    }
    return showMessageBoxes ? m_real.MsgBox(prompt, buttons, title) : 1;
}

void RecordingApi::DoEvents()
{
    record(QStringLiteral("DoEvents"));
    m_real.DoEvents();
}
