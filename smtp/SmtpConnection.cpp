#include "smtp/SmtpConnection.h"

#include "smtp/IpAddressText.h"
#include "smtp/OverflowError.h"
#include "smtp/TlsFilter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string.h>

namespace {

constexpr std::uint16_t kWinsockVersion = 0x0202;
constexpr win32::LONG kAllEvents = 63;
constexpr int kReceiveBufferBytes = 8192;
// A message of the connection's own to its notification window: carry on with the message on a
// later turn of the event loop. It is no socket event, and it dies with the window like they do.
constexpr win32::UINT kContinueMessage = 0x8001; // WM_APP + 1
// The answer of the server's name lookup, posted by the platform's lookup thread.
constexpr win32::UINT kLookupMessage = 0x8002; // WM_APP + 2

QString errorReason(int intError)
{
    // The description, unlike strerror(), is English whatever the locale.
    const char* reason = ::strerrordesc_np(intError);
    return reason != nullptr ? QString::fromUtf8(reason) : u"error "_qs + QString::number(intError);
}

} // namespace

SmtpConnection::SmtpConnection(SmtpConnectionListener& listener)
    : m_listener(listener)
{
}

// The owner closes the connection before it goes (its close tells the transcript what was cut off).
SmtpConnection::~SmtpConnection() = default;

void SmtpConnection::prcConnectServer(const QString& strHost, int intPort)
{
    m_host = strHost;
    m_port = intPort;
    win32::WSADATA wsaData;
    win32::WSAStartup(kWinsockVersion, &wsaData);
    win32::closesocket(lngSocket);
    forget();
    lngSocket = win32::socket(win32::AF_INET, win32::SOCK_STREAM, win32::IPPROTO_TCP);
    lngSocketWindow = prcCreateSocketWindow();
    const std::string strMessageName = win32::appExeName() + ".WinsockMessage";
    lngWinsockMessage = static_cast<std::int32_t>(win32::RegisterWindowMessageA(strMessageName.c_str()));
    win32::WSAAsyncSelect(lngSocket, lngSocketWindow, static_cast<win32::UINT>(lngWinsockMessage),
                          kAllEvents);
    m_listener.connectionResolving();

    const std::int32_t lngAddress = prcResolveHost(m_host);
    if (lngAddress == -1) {
        if (!connectIpv6Address()) {
            lookUpHost();
        }
        return;
    }
    win32::sockaddr_in address;
    address.sin_family = win32::AF_INET;
    address.sin_port = win32::htons(static_cast<std::uint16_t>(prcPortToInteger(m_port)));
    address.sin_addr.s_addr = static_cast<std::uint32_t>(lngAddress);
    m_peer = m_host;
    note(u"Connecting to %1 port %2"_qs.arg(m_peer).arg(m_port));
    win32::connect(lngSocket, &address, sizeof(address));
    m_listener.connectionConnecting();
}

// An IPv6 address needs no lookup: it is the one address tried.
bool SmtpConnection::connectIpv6Address()
{
    win32::sockaddr_in6 address;
    const QByteArray text = m_host.toLatin1();
    if (win32::InetPtonA(win32::AF_INET6, text.constData(), &address.sin6_addr) != 1) {
        return false;
    }
    address.sin6_family = win32::AF_INET6;
    address.sin6_port = win32::htons(static_cast<std::uint16_t>(m_port));
    win32::SOCKADDR_STORAGE stored;
    std::memcpy(&stored, &address, sizeof address);
    m_addresses = {stored};
    m_nextAddress = 0;
    connectNext();
    return true;
}

// The lookup runs on a thread of the platform's; its answer comes to the notification window, which
// drops it if the connection has been closed in the meantime.
void SmtpConnection::lookUpHost()
{
    // Both families, in the order getaddrinfo gives them (RFC 6724). No AI_ADDRCONFIG: it hides
    // ::1 and 127.0.0.1 on a machine whose only interface is loopback.
    win32::ADDRINFOA hints;
    hints.ai_family = win32::AF_UNSPEC;
    hints.ai_socktype = win32::SOCK_STREAM;
    hints.ai_protocol = win32::IPPROTO_TCP;
    const QByteArray name = m_host.toUtf8();
    const QByteArray port = QByteArray::number(m_port);
    note(u"Looking up "_qs + m_host);
    m_lookup = win32::WSAAsyncGetAddrInfo(lngSocketWindow, kLookupMessage, name.constData(), port.constData(),
                                          &hints, m_lookupAnswer, kLookupAnswerBytes);
    if (m_lookup == 0) {
        note(m_host + u": the lookup could not start"_qs);
        m_listener.connectionNoAddress();
    }
}

void SmtpConnection::onLookupAnswer(win32::HANDLE hLookup, win32::LPARAM lParam)
{
    // Only the lookup under way counts; a close or a new start forgets it.
    if (m_lookup == 0 || hLookup != m_lookup) {
        return;
    }
    m_lookup = 0;
    m_addresses.clear();
    m_nextAddress = 0;
    if (win32::WSAGETASYNCERROR(lParam) == 0) {
        const auto* entry = reinterpret_cast<const win32::ADDRINFOA*>(m_lookupAnswer);
        for (; entry != nullptr; entry = entry->ai_next) {
            win32::SOCKADDR_STORAGE address;
            std::memcpy(&address, entry->ai_addr, std::min(entry->ai_addrlen, sizeof address));
            m_addresses.push_back(address);
        }
    }
    QStringList found;
    for (const win32::SOCKADDR_STORAGE& address : m_addresses) {
        found << ipAddressText(address);
    }
    if (!found.isEmpty()) {
        note(m_host + u" has "_qs + found.join(u", "_qs));
    }
    if (m_addresses.empty()) {
        note(m_host + u": no address"_qs);
        m_listener.connectionNoAddress();
        return;
    }
    connectNext();
}

// Each address gets a socket of its own family; the one before it is closed.
void SmtpConnection::connectNext()
{
    const win32::SOCKADDR_STORAGE& address = m_addresses.at(m_nextAddress++);
    const int length = address.ss_family == win32::AF_INET6 ? int(sizeof(win32::sockaddr_in6))
                                                            : int(sizeof(win32::sockaddr_in));
    m_peer = ipAddressText(address);
    note(u"Connecting to %1 port %2"_qs.arg(m_peer).arg(m_port));
    win32::closesocket(lngSocket);
    lngSocket = win32::socket(address.ss_family, win32::SOCK_STREAM, win32::IPPROTO_TCP);
    win32::WSAAsyncSelect(lngSocket, lngSocketWindow, static_cast<win32::UINT>(lngWinsockMessage),
                          kAllEvents);
    win32::connect(lngSocket, reinterpret_cast<const win32::sockaddr*>(&address), length);
    m_listener.connectionConnecting();
}

void SmtpConnection::giveUpOnAddress(int intError)
{
    onConnectFailed(intError);
}

win32::HWND SmtpConnection::prcCreateSocketWindow()
{
    win32::DestroyWindow(lngSocketWindow);
    const win32::HWND hWnd = win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0,
                                                    win32::appInstance(), nullptr);
    win32::SetWindowLongA(hWnd, win32::GWL_WNDPROC, SocketWindowProc);
    // The procedure is shared by every connection; the window says whose it is.
    win32::SetWindowLongPtrA(hWnd, win32::GWLP_USERDATA, reinterpret_cast<win32::LONG_PTR>(this));
    return hWnd;
}

win32::LRESULT SmtpConnection::SocketWindowProc(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam,
                                                win32::LPARAM lParam)
{
    auto* connection =
        reinterpret_cast<SmtpConnection*>(win32::GetWindowLongPtrA(hWnd, win32::GWLP_USERDATA));
    if (connection != nullptr) {
        connection->onSocketMessage(uMsg, wParam, lParam);
    }
    return 0;
}

void SmtpConnection::onSocketMessage(win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (uMsg == kContinueMessage) {
        m_listener.connectionContinue();
        return;
    }
    if (uMsg == kLookupMessage) {
        onLookupAnswer(wParam, lParam);
        return;
    }
    if (uMsg != static_cast<win32::UINT>(lngWinsockMessage)) {
        return;
    }
    switch (lParam & 0xFFFF) {
    case win32::FD_READ:
        onReadable();
        break;
    case win32::FD_WRITE:
        m_listener.connectionWritable();
        break;
    case win32::FD_CLOSE:
        onClosedByServer();
        break;
    case win32::FD_CONNECT:
        if (const int intError = (lParam >> 16) & 0xFFFF; intError != 0) {
            onConnectFailed(intError);
        }
        break;
    default:
        break;
    }
}

void SmtpConnection::onReadable()
{
    char buffer[kReceiveBufferBytes] = {};
    const int intReceived = win32::recv(lngSocket, buffer, kReceiveBufferBytes, 0);
    if (intReceived <= 0) {
        return;
    }
    if (!m_tls) {
        m_listener.connectionReceived(buffer, static_cast<std::size_t>(intReceived));
        return;
    }
    m_tls->feedCiphertext(buffer, intReceived);
    if (m_handshaking) {
        driveHandshake();
    } else {
        readDecrypted();
    }
}

void SmtpConnection::onClosedByServer()
{
    // A close in the middle of the handshake is the handshake failing, with OpenSSL's words for it.
    if (m_tls && m_handshaking) {
        m_tls->feedEndOfStream();
        driveHandshake();
        return;
    }
    note(u"The server closed the connection"_qs);
    m_listener.connectionEnded();
}

void SmtpConnection::onConnectFailed(int intError)
{
    note(m_peer + u": "_qs + errorReason(intError));
    if (m_nextAddress < m_addresses.size()) {
        connectNext();
        return;
    }
    m_listener.connectionCannotConnect(errorReason(intError));
}

void SmtpConnection::startTls(const QString& host, const QString& caFile)
{
    m_tls = std::make_unique<TlsFilter>(host, caFile);
    m_handshaking = true;
    driveHandshake();
}

void SmtpConnection::driveHandshake()
{
    const TlsFilter::State state = m_tls->handshake();
    sendPendingCiphertext();
    if (state == TlsFilter::State::Handshaking) {
        return;
    }
    if (state != TlsFilter::State::Open) {
        failTls();
        return;
    }
    m_handshaking = false;
    for (const QString& line : m_tls->describeSession()) {
        note(line);
    }
    const std::uint64_t generation = m_generation;
    m_listener.connectionTlsOpen();
    // The server's first words may have come with the last bytes of its handshake.
    if (generation == m_generation) {
        readDecrypted();
    }
}

void SmtpConnection::readDecrypted()
{
    QByteArray plain;
    const TlsFilter::State state = m_tls->read(&plain);
    sendPendingCiphertext();
    const std::uint64_t generation = m_generation;
    if (!plain.isEmpty()) {
        m_listener.connectionReceived(plain.constData(), static_cast<std::size_t>(plain.size()));
    }
    if (generation != m_generation) {
        return;
    }
    if (state != TlsFilter::State::Closed && state != TlsFilter::State::Failed) {
        return;
    }
    // TLS ending under the dialogue is the connection ending, as it would be in clear.
    m_listener.connectionEnded();
}

void SmtpConnection::failTls()
{
    for (const QString& line : m_tls->describeSession()) {
        note(line);
    }
    m_listener.connectionTlsFailed(m_tls->failure());
}

// Hands the socket as much of the waiting ciphertext as it takes now; a socket that took less asks
// for the rest with FD_WRITE.
void SmtpConnection::sendPendingCiphertext()
{
    while (m_tls && m_tls->pendingCiphertext() > 0) {
        const QByteArrayView bytes = m_tls->peekCiphertext();
        const int sent = win32::send(lngSocket, bytes.data(),
                                     static_cast<int>(std::min<qsizetype>(bytes.size(), INT_MAX)), 0);
        if (sent <= 0) {
            return;
        }
        m_tls->dropCiphertext(sent);
        m_listener.connectionBytesTaken();
        if (sent < bytes.size()) {
            return;
        }
    }
}

bool SmtpConnection::hasPendingCiphertext() const
{
    return m_tls && m_tls->pendingCiphertext() > 0;
}

// Under TLS the filter takes text only while its ciphertext queue has room, and that queue fills
// only when the socket refuses, which brings an FD_WRITE: memory stays bounded and nothing stalls.
qint64 SmtpConnection::writeOut(const char* data, qint64 size)
{
    if (!m_tls) {
        const int sent = win32::send(lngSocket, data, static_cast<int>(std::min<qint64>(size, INT_MAX)), 0);
        if (sent > 0) {
            m_listener.connectionBytesTaken();
        }
        return sent;
    }
    qint64 taken = 0;
    while (taken < size) {
        const qint64 count = m_tls->write(data + taken, size - taken);
        sendPendingCiphertext();
        if (count <= 0) {
            break;
        }
        taken += count;
    }
    return taken > 0 ? taken : -1;
}

void SmtpConnection::continueLater()
{
    win32::PostMessageA(lngSocketWindow, kContinueMessage, lngSocket, 0);
}

bool SmtpConnection::hasUnreadBytes() const
{
    char byte = 0;
    return win32::recv(lngSocket, &byte, 1, win32::MSG_PEEK) > 0;
}

QString SmtpConnection::localAddressLiteral() const
{
    win32::SOCKADDR_STORAGE address;
    int length = sizeof(address);
    if (win32::getsockname(lngSocket, reinterpret_cast<win32::sockaddr*>(&address), &length) != 0) {
        return u"[127.0.0.1]"_qs;
    }
    if (address.ss_family == win32::AF_INET6) {
        win32::sockaddr_in6 local;
        std::memcpy(&local, &address, sizeof local);
        char text[64] = {};
        if (win32::InetNtopA(win32::AF_INET6, &local.sin6_addr, text, sizeof text) == nullptr) {
            return u"[IPv6:::1]"_qs;
        }
        // RFC 5321 4.1.3: an IPv6 address literal is tagged.
        return u"[IPv6:"_qs + QString::fromLatin1(text) + u']';
    }
    win32::sockaddr_in local;
    std::memcpy(&local, &address, sizeof local);
    const auto* octets = reinterpret_cast<const unsigned char*>(&local.sin_addr.s_addr);
    return u"[%1.%2.%3.%4]"_qs.arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
}

std::int32_t SmtpConnection::prcResolveHost(const QString& strHost)
{
    const QByteArray name = strHost.toUtf8();
    const std::uint32_t numeric = win32::inet_addr(name.constData());
    return numeric != win32::INADDR_NONE ? static_cast<std::int32_t>(numeric) : -1;
}

std::int16_t SmtpConnection::prcPortToInteger(const std::int32_t& lngValue)
{
    if (lngValue < 0 || lngValue > 65535) {
        throw OverflowError();
    }
    return static_cast<std::int16_t>(lngValue > 32767 ? lngValue - 65536 : lngValue);
}

void SmtpConnection::prcCloseConnection()
{
    win32::DestroyWindow(lngSocketWindow);
    win32::closesocket(lngSocket);
    forget();
}

// What belongs to one connection; a new start or a close forgets it.
void SmtpConnection::forget()
{
    ++m_generation;
    m_lookup = 0;
    m_addresses.clear();
    m_nextAddress = 0;
    m_tls.reset();
    m_handshaking = false;
}

void SmtpConnection::note(const QString& text)
{
    m_listener.connectionNote(text);
}

QString SmtpConnection::ipAddressText(const win32::SOCKADDR_STORAGE& address) const
{
    if (address.ss_family == win32::AF_INET6) {
        win32::sockaddr_in6 numeric;
        std::memcpy(&numeric, &address, sizeof numeric);
        return ::ipAddressText(true, &numeric.sin6_addr);
    }
    win32::sockaddr_in numeric;
    std::memcpy(&numeric, &address, sizeof numeric);
    return ::ipAddressText(false, &numeric.sin_addr.s_addr);
}
