// The connection half of the SMTP client: the socket, its notification window and the platform
// calls, made in the order the program has always made them.
#include "smtp/SmtpClient.h"

#include "smtp/AddressText.h"
#include "smtp/LoginExchange.h"
#include "smtp/MessageEncoder.h"
#include "smtp/OverflowError.h"
#include "smtp/TlsFilter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string.h>
#include <utility>

namespace {

constexpr std::uint16_t kWinsockVersion = 0x0202;
constexpr win32::LONG kAllEvents = 63;
constexpr int kReceiveBufferBytes = 8192;
// A message of the client's own to its notification window: carry on with the message on a later
// turn of the event loop. It is no socket event, and it dies with the window like they do.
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

void SmtpClient::prcConnectServer()
{
    win32::WSADATA wsaData;
    win32::WSAStartup(kWinsockVersion, &wsaData);
    win32::closesocket(lngSocket);
    forgetConnection();
    lngSocket = win32::socket(win32::AF_INET, win32::SOCK_STREAM, win32::IPPROTO_TCP);
    lngSocketWindow = prcCreateSocketWindow();
    const std::string strMessageName = win32::appExeName() + ".WinsockMessage";
    lngWinsockMessage = static_cast<std::int32_t>(win32::RegisterWindowMessageA(strMessageName.c_str()));
    win32::WSAAsyncSelect(lngSocket, lngSocketWindow, static_cast<win32::UINT>(lngWinsockMessage), kAllEvents);
    setStep(SmtpStep::Resolving);

    const std::int32_t lngAddress = prcResolveHost(m_request->address.host);
    if (lngAddress == -1) {
        if (!connectIpv6Address()) {
            lookUpHost();
        }
        return;
    }
    win32::sockaddr_in address;
    address.sin_family = win32::AF_INET;
    address.sin_port = win32::htons(static_cast<std::uint16_t>(prcPortToInteger(m_request->address.port)));
    address.sin_addr.s_addr = static_cast<std::uint32_t>(lngAddress);
    m_peer = m_request->address.host;
    note(u"Connecting to %1 port %2"_qs.arg(m_peer).arg(m_request->address.port));
    win32::connect(lngSocket, &address, sizeof(address));
    setStep(SmtpStep::Connecting);
}

// An IPv6 address needs no lookup: it is the one address tried.
bool SmtpClient::connectIpv6Address()
{
    win32::sockaddr_in6 address;
    const QByteArray text = m_request->address.host.toLatin1();
    if (win32::InetPtonA(win32::AF_INET6, text.constData(), &address.sin6_addr) != 1) {
        return false;
    }
    address.sin6_family = win32::AF_INET6;
    address.sin6_port = win32::htons(m_request->address.port);
    win32::SOCKADDR_STORAGE stored;
    std::memcpy(&stored, &address, sizeof address);
    m_addresses = {stored};
    m_nextAddress = 0;
    connectNext();
    return true;
}

// The lookup runs on a thread of the platform's; its answer comes to the notification window, which
// drops it if the connection has been closed in the meantime.
void SmtpClient::lookUpHost()
{
    // Both families, in the order getaddrinfo gives them (RFC 6724). No AI_ADDRCONFIG: it hides
    // ::1 and 127.0.0.1 on a machine whose only interface is loopback.
    win32::ADDRINFOA hints;
    hints.ai_family = win32::AF_UNSPEC;
    hints.ai_socktype = win32::SOCK_STREAM;
    hints.ai_protocol = win32::IPPROTO_TCP;
    const QByteArray name = m_request->address.host.toUtf8();
    const QByteArray port = QByteArray::number(m_request->address.port);
    note(u"Looking up "_qs + m_request->address.host);
    m_lookup = win32::WSAAsyncGetAddrInfo(lngSocketWindow, kLookupMessage, name.constData(), port.constData(),
                                          &hints, m_lookupAnswer, kLookupAnswerBytes);
    if (m_lookup == 0) {
        note(m_request->address.host + u": the lookup could not start"_qs);
        endWithNotice(SmtpClientListener::Notice::CannotResolve);
    }
}

void SmtpClient::onLookupAnswer(win32::HANDLE hLookup, win32::LPARAM lParam)
{
    if (hLookup != m_lookup || m_step != SmtpStep::Resolving) {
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
        found << addressText(address);
    }
    if (!found.isEmpty()) {
        note(m_request->address.host + u" has "_qs + found.join(u", "_qs));
    }
    if (m_addresses.empty()) {
        note(m_request->address.host + u": no address"_qs);
        endWithNotice(SmtpClientListener::Notice::CannotResolve);
        return;
    }
    connectNext();
}

// Each address gets a socket of its own family; the one before it is closed.
void SmtpClient::connectNext()
{
    const win32::SOCKADDR_STORAGE& address = m_addresses.at(m_nextAddress++);
    const int length = address.ss_family == win32::AF_INET6 ? int(sizeof(win32::sockaddr_in6))
                                                            : int(sizeof(win32::sockaddr_in));
    m_peer = addressText(address);
    note(u"Connecting to %1 port %2"_qs.arg(m_peer).arg(m_request->address.port));
    win32::closesocket(lngSocket);
    lngSocket = win32::socket(address.ss_family, win32::SOCK_STREAM, win32::IPPROTO_TCP);
    win32::WSAAsyncSelect(lngSocket, lngSocketWindow, static_cast<win32::UINT>(lngWinsockMessage),
                          kAllEvents);
    win32::connect(lngSocket, reinterpret_cast<const win32::sockaddr*>(&address), length);
    setStep(SmtpStep::Connecting);
}

void SmtpClient::restartTimeLimit()
{
    const std::optional<SmtpWait> wait = currentWait();
    if (!wait || !m_request) {
        m_timeLimit.stop();
        return;
    }
    m_timeLimit.start(m_request->limits.of(*wait));
}

std::optional<SmtpWait> SmtpClient::currentWait() const
{
    const bool lastActDone = m_step == SmtpStep::Connecting ? m_nextAddress >= m_addresses.size()
                                                            : m_messageHandedOn;
    return smtpWaitOf(m_step, lastActDone);
}

void SmtpClient::onTimeLimit()
{
    const std::optional<SmtpWait> wait = currentWait();
    if (!wait) {
        return;
    }
    if (m_step == SmtpStep::Connecting) {
        onConnectFailed(ETIMEDOUT);
        return;
    }
    if (endAt(Ending::TimedOut)) {
        return;
    }
    finish(SmtpOutcome::timedOut(*wait, m_request->limits.of(*wait)));
}

void SmtpClient::noteBytesTaken()
{
    if ((m_step == SmtpStep::Header || m_step == SmtpStep::Body) && !m_messageHandedOn) {
        restartTimeLimit();
    }
}

void SmtpClient::checkMessageHandedOn()
{
    const bool handedOn = m_step == SmtpStep::Body && m_queue.isEmpty() && !m_scanningEncoder
        && (!m_tls || m_tls->pendingCiphertext() == 0);
    if (handedOn && !m_messageHandedOn) {
        note(u"Message: %1 bytes in %2 lines, the end marker included (the text is not shown)"_qs.arg(m_messageBytes)
                 .arg(m_messageLines));
        m_messageHandedOn = true;
        noteAsked();
        restartTimeLimit();
    }
}

win32::HWND SmtpClient::prcCreateSocketWindow()
{
    win32::DestroyWindow(lngSocketWindow);
    const win32::HWND hWnd = win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0,
                                                    win32::appInstance(), nullptr);
    win32::SetWindowLongA(hWnd, win32::GWL_WNDPROC, SocketWindowProc);
    // The procedure is shared by every client; the window says whose it is.
    win32::SetWindowLongPtrA(hWnd, win32::GWLP_USERDATA, reinterpret_cast<win32::LONG_PTR>(this));
    return hWnd;
}

win32::LRESULT SmtpClient::SocketWindowProc(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam,
                                            win32::LPARAM lParam)
{
    auto* client = reinterpret_cast<SmtpClient*>(win32::GetWindowLongPtrA(hWnd, win32::GWLP_USERDATA));
    if (client != nullptr) {
        client->onSocketMessage(uMsg, wParam, lParam);
    }
    return 0;
}

void SmtpClient::onSocketMessage(win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (uMsg == kContinueMessage) {
        flushQueue();
        continueMessage();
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
        onWritable();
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

void SmtpClient::onWritable()
{
    // Later FD_WRITEs come in the middle of a send; the status line then keeps naming the step.
    if (m_step == SmtpStep::Connecting || m_step == SmtpStep::Greeting) {
        const bool justConnected = m_step == SmtpStep::Connecting;
        if (justConnected) {
            note(u"Connected to "_qs + m_peer);
            setStep(SmtpStep::Greeting);
        }
        m_listener.smtpNotice(SmtpClientListener::Notice::Connected, QString());
        if (justConnected && m_security == SendRequest::Security::Tls) {
            beginTls();
            return;
        }
    }
    if (m_tls) {
        sendCiphertext();
    }
    flushQueue();
}

void SmtpClient::onReadable()
{
    char buffer[kReceiveBufferBytes] = {};
    const int intReceived = win32::recv(lngSocket, buffer, kReceiveBufferBytes, 0);
    if (intReceived <= 0) {
        return;
    }
    if (!m_tls) {
        hear(buffer, static_cast<std::size_t>(intReceived));
        handOnReplies();
        return;
    }
    m_tls->feedCiphertext(buffer, intReceived);
    if (m_step == SmtpStep::TlsHandshake) {
        driveHandshake();
    } else {
        readDecrypted();
    }
}

void SmtpClient::onClosedByServer()
{
    // A close in the middle of the handshake is the handshake failing, with OpenSSL's words for it.
    if (m_tls && m_step == SmtpStep::TlsHandshake) {
        m_tls->feedEndOfStream();
        driveHandshake();
        return;
    }
    note(u"The server closed the connection"_qs);
    onConnectionEnded();
}

void SmtpClient::onConnectionEnded()
{
    if (endAt(Ending::ServerClosed)) {
        return;
    }
    endWithNotice(SmtpClientListener::Notice::ConnectionClosed);
}

void SmtpClient::beginTls()
{
    m_tls = std::make_unique<TlsFilter>(m_request->address.host, m_request->caFile);
    setStep(SmtpStep::TlsHandshake);
    driveHandshake();
}

void SmtpClient::driveHandshake()
{
    const TlsFilter::State state = m_tls->handshake();
    sendCiphertext();
    if (state == TlsFilter::State::Handshaking) {
        return;
    }
    if (state != TlsFilter::State::Open) {
        failTls();
        return;
    }
    for (const QString& line : m_tls->describeSession()) {
        note(line);
    }
    const std::uint64_t connection = m_connection;
    onTlsOpen();
    // The server's first words may have come with the last bytes of its handshake.
    if (connection == m_connection) {
        readDecrypted();
    }
}

void SmtpClient::readDecrypted()
{
    QByteArray plain;
    const TlsFilter::State state = m_tls->read(&plain);
    sendCiphertext();
    const std::uint64_t connection = m_connection;
    if (!plain.isEmpty()) {
        hear(plain.constData(), static_cast<std::size_t>(plain.size()));
        handOnReplies();
    }
    if (connection != m_connection) {
        return;
    }
    if (state != TlsFilter::State::Closed && state != TlsFilter::State::Failed) {
        return;
    }
    // TLS ending under the dialogue is the connection ending, as it would be in clear.
    onConnectionEnded();
}

void SmtpClient::failTls()
{
    for (const QString& line : m_tls->describeSession()) {
        note(line);
    }
    const TlsFilter::Failure& failure = m_tls->failure();
    const SmtpOutcome::Kind kind = failure.kind == TlsFilter::Failure::Kind::Certificate
        ? SmtpOutcome::Kind::CertificateRejected
        : SmtpOutcome::Kind::EncryptionFailed;
    finish(SmtpOutcome::tlsFailed(kind, failure.reason, failure.certificate, failure.wrongVersionNumber));
}

// Hands the socket as much of the waiting ciphertext as it takes now; a socket that took less asks
// for the rest with FD_WRITE.
void SmtpClient::sendCiphertext()
{
    while (m_tls && m_tls->pendingCiphertext() > 0) {
        const QByteArrayView bytes = m_tls->peekCiphertext();
        const int sent = win32::send(lngSocket, bytes.data(), static_cast<int>(std::min<qsizetype>(bytes.size(), INT_MAX)), 0);
        if (sent <= 0) {
            return;
        }
        m_tls->dropCiphertext(sent);
        noteBytesTaken();
        if (sent < bytes.size()) {
            return;
        }
    }
}

bool SmtpClient::socketHasData() const
{
    char byte = 0;
    return win32::recv(lngSocket, &byte, 1, win32::MSG_PEEK) > 0;
}

QString SmtpClient::localAddressLiteral() const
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

void SmtpClient::onConnectFailed(int intError)
{
    note(m_peer + u": "_qs + errorReason(intError));
    if (m_nextAddress < m_addresses.size()) {
        connectNext();
        return;
    }
    endWithNotice(SmtpClientListener::Notice::CannotConnect, errorReason(intError));
}

std::int32_t SmtpClient::prcResolveHost(const QString& strHost)
{
    const QByteArray name = strHost.toUtf8();
    const std::uint32_t numeric = win32::inet_addr(name.constData());
    return numeric != win32::INADDR_NONE ? static_cast<std::int32_t>(numeric) : -1;
}

std::int16_t SmtpClient::prcPortToInteger(const std::int32_t& lngValue)
{
    if (lngValue < 0 || lngValue > 65535) {
        throw OverflowError();
    }
    return static_cast<std::int16_t>(lngValue > 32767 ? lngValue - 65536 : lngValue);
}

void SmtpClient::prcSendData(const QByteArray& data)
{
    tell(SmtpClientListener::WireLine::Direction::Sent, data.endsWith("\r\n") ? data.chopped(2) : data);
    noteAsked();
    m_queue.append(data);
    flushQueue();
}

// Plain text for the server: straight to the socket in clear, through the filter under TLS. Under TLS
// it takes text only while the filter's ciphertext queue has room, and that queue fills only when
// the socket refuses, which brings an FD_WRITE: memory stays bounded and nothing stalls.
qint64 SmtpClient::writeOut(const char* data, qint64 size)
{
    if (!m_tls) {
        const int sent = win32::send(lngSocket, data, static_cast<int>(std::min<qint64>(size, INT_MAX)), 0);
        if (sent > 0) {
            countMessageBytes(data, sent);
            noteBytesTaken();
        }
        return sent;
    }
    qint64 taken = 0;
    while (taken < size) {
        const qint64 count = m_tls->write(data + taken, size - taken);
        sendCiphertext();
        if (count <= 0) {
            break;
        }
        countMessageBytes(data + taken, count);
        taken += count;
    }
    return taken > 0 ? taken : -1;
}

void SmtpClient::flushQueue()
{
    const auto sender = [this](const char* data, qint64 size) { return writeOut(data, size); };
    const SendQueue::Flush flushed = m_queue.flush(sender);
    if (flushed == SendQueue::Flush::SourceFailed) {
        // Closing without the end marker makes the server drop everything of this message.
        finish(SmtpOutcome::fileChanged(m_queue.failedFile()));
        return;
    }
    if (flushed == SendQueue::Flush::MoreToEncode) {
        // The socket took the whole slice. The next one is encoded on a later turn of the event
        // loop, so a large message never holds the GUI thread.
        continueLater();
    } else if (flushed == SendQueue::Flush::Drained) {
        checkMessageHandedOn();
    }
    reportProgress();
}

void SmtpClient::reportProgress()
{
    if (m_step != SmtpStep::Body) {
        return;
    }
    const std::optional<double> share = m_queue.messageShare();
    if (share && *share != m_reportedShare) {
        m_reportedShare = *share;
        m_listener.smtpProgress(*share);
    }
}

void SmtpClient::continueLater()
{
    win32::PostMessageA(lngSocketWindow, kContinueMessage, lngSocket, 0);
}

void SmtpClient::prcCloseConnection()
{
    noteConnectionGone();
    win32::DestroyWindow(lngSocketWindow);
    win32::closesocket(lngSocket);
    forgetConnection();
    forgetSecrets();
}

std::optional<SendRequest> SmtpClient::takeRequest()
{
    forgetSecrets();
    if (!m_request || !m_request->message) {
        return std::nullopt;
    }
    m_request->message->rewind();
    return std::exchange(m_request, std::nullopt);
}

bool SmtpClient::holdsSecrets() const
{
    return m_login != nullptr || (m_request && !m_request->password.isEmpty());
}

void SmtpClient::forgetSecrets()
{
    m_login.reset();
    if (m_request) {
        m_request->password.clear();
    }
}

// Received and queued bytes belong to one connection; a new start or a close forgets them.
void SmtpClient::forgetConnection()
{
    ++m_connection;
    m_timeLimit.stop();
    m_messageHandedOn = false;
    m_reportedShare = -1;
    m_lookup = 0;
    m_addresses.clear();
    m_nextAddress = 0;
    m_tls.reset();
    m_capabilities = SmtpCapabilities();
    m_replies.clear();
    m_askedAt = 0;
    m_queue.clear();
    m_scanningEncoder.reset();
    m_heardLine.clear();
    m_heardLength = 0;
    m_messageBytes = 0;
    m_messageLines = 0;
}

void SmtpClient::tell(SmtpClientListener::WireLine::Direction direction, QByteArrayView text, qsizetype length)
{
    SmtpClientListener::WireLine line;
    line.direction = direction;
    line.text = text.first(std::min(text.size(), SmtpClientListener::kKeptBytes)).toByteArray();
    line.length = length < 0 ? text.size() : length;
    m_listener.smtpWire(line);
}

void SmtpClient::note(const QString& text)
{
    tell(SmtpClientListener::WireLine::Direction::Note, text.toUtf8());
}

void SmtpClient::hear(const char* data, std::size_t size)
{
    m_replies.feed(data, size);
    // Line by line as the bytes came, whatever the reply reader makes of them: a hostile server's
    // words are shown as they were. Only the first bytes of a long line are kept.
    const char* end = data + size;
    while (data < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', std::size_t(end - data)));
        const char* stop = lineEnd ? lineEnd : end;
        const qsizetype room = SmtpClientListener::kKeptBytes + 1 - m_heardLine.size();
        m_heardLine.append(data, std::min<qsizetype>(room > 0 ? room : 0, stop - data));
        m_heardLength += stop - data;
        if (!lineEnd) {
            break;
        }
        // CR LF is not shown; a lone CR before the LF is part of the line end too.
        qsizetype length = m_heardLength;
        if (m_heardLength > 0 && m_heardLength == m_heardLine.size() && m_heardLine.endsWith('\r')) {
            m_heardLine.chop(1);
            --length;
        } else if (m_heardLength > m_heardLine.size() && lineEnd > data && lineEnd[-1] == '\r') {
            --length;
        }
        tell(SmtpClientListener::WireLine::Direction::Received, m_heardLine, length);
        m_heardLine.clear();
        m_heardLength = 0;
        data = lineEnd + 1;
    }
}

void SmtpClient::countMessageBytes(const char* data, qint64 size)
{
    if (m_step != SmtpStep::Header && m_step != SmtpStep::Body) {
        return;
    }
    m_messageBytes += size;
    m_messageLines += std::count(data, data + size, '\n');
}

void SmtpClient::noteConnectionGone()
{
    if (m_heardLength > 0) {
        tell(SmtpClientListener::WireLine::Direction::Received, m_heardLine, m_heardLength);
        note(u"(the line above came without its line end)"_qs);
        m_heardLine.clear();
        m_heardLength = 0;
    }
    if ((m_step == SmtpStep::Header || m_step == SmtpStep::Body) && !m_messageHandedOn && m_messageBytes > 0) {
        note(u"Message: cut off after %1 bytes"_qs.arg(m_messageBytes));
        m_messageBytes = 0;
    }
}

QString SmtpClient::addressText(const win32::SOCKADDR_STORAGE& address) const
{
    if (address.ss_family == win32::AF_INET6) {
        win32::sockaddr_in6 numeric;
        std::memcpy(&numeric, &address, sizeof numeric);
        return ::addressText(true, &numeric.sin6_addr);
    }
    win32::sockaddr_in numeric;
    std::memcpy(&numeric, &address, sizeof numeric);
    return ::addressText(false, &numeric.sin_addr.s_addr);
}
