#include "platform/async_socket.h"

#include "platform/notification_windows.h"

#include <QSocketNotifier>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace win32 {

AsyncSocket::AsyncSocket(SOCKET handle, int fd, int family)
    : m_handle(handle)
    , m_fd(fd)
    , m_family(family)
    , m_readNotifier(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read))
    , m_writeNotifier(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write))
{
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &AsyncSocket::onReadable);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &AsyncSocket::onWritable);
}

AsyncSocket::~AsyncSocket()
{
    // The notifiers must let go of the descriptor before it is closed and its number reused.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    ::close(m_fd);
}

int AsyncSocket::connectTo(const ::sockaddr& address, unsigned length, int& error)
{
    if (m_phase != Phase::Idle) {
        error = m_phase == Phase::Connected ? EISCONN : EALREADY;
        return -1;
    }
    if (::connect(m_fd, &address, length) == 0) {
        // Finished at once; the notifications still come from the event loop, as for any connect.
        m_phase = Phase::Connecting;
        updateNotifiers();
        return 0;
    }
    error = errno;
    if (error == EINPROGRESS) {
        m_phase = Phase::Connecting;
        updateNotifiers();
        error = EWOULDBLOCK;
        return -1;
    }
    // A connect refused on the spot is reported like one that fails later: through FD_CONNECT.
    m_phase = Phase::Failed;
    m_connectError = error;
    if (m_window != 0) {
        m_connectReported = true;
        notify(FD_CONNECT, m_connectError);
    }
    return -1;
}

void AsyncSocket::select(HWND window, UINT message, LONG events)
{
    const bool wasSelected = m_window != 0;
    m_window = events != 0 ? window : 0;
    m_message = message;
    m_events = events;
    if (m_window == 0) {
        updateNotifiers();
        return;
    }
    if (m_phase == Phase::Failed && !m_connectReported) {
        m_connectReported = true;
        notify(FD_CONNECT, m_connectError);
    }
    if (m_phase == Phase::Connected && !wasSelected) {
        // A socket selected after it connected hears FD_WRITE as soon as it can take data.
        m_writeWanted = true;
    }
    updateNotifiers();
}

int AsyncSocket::receive(char* buffer, int length, int flags, int& error)
{
    const ssize_t count = ::recv(m_fd, buffer, static_cast<size_t>(length), flags | MSG_DONTWAIT);
    if (count < 0) {
        error = errno;
    }
    offerPendingData();
    return count < 0 ? -1 : static_cast<int>(count);
}

int AsyncSocket::sendData(const char* buffer, int length, int& error)
{
    // MSG_NOSIGNAL: a peer that has gone away makes this call fail, never raises SIGPIPE.
    const ssize_t count = ::send(m_fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0) {
        error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            error = EWOULDBLOCK;
            m_writeWanted = true;
            updateNotifiers();
        }
        return -1;
    }
    if (count < length) {
        m_writeWanted = true;
        updateNotifiers();
    }
    return static_cast<int>(count);
}

int AsyncSocket::localName(::sockaddr_storage& address, int& error) const
{
    socklen_t size = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<::sockaddr*>(&address), &size) != 0) {
        error = errno;
        return -1;
    }
    return 0;
}

void AsyncSocket::onReadable()
{
    char byte = 0;
    const ssize_t count = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (count > 0) {
        m_readPosted = true;
        notify(FD_READ);
    } else if (count == 0) {
        // End of stream is seen only once the data before it has been taken by recv.
        m_closePosted = true;
        notify(FD_CLOSE);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        m_closePosted = true;
        notify(FD_CLOSE, errno);
    }
    updateNotifiers();
}

void AsyncSocket::onWritable()
{
    if (m_phase == Phase::Connecting) {
        finishConnect();
    } else if (m_phase == Phase::Connected && m_writeWanted) {
        m_writeWanted = false;
        notify(FD_WRITE);
    }
    updateNotifiers();
}

void AsyncSocket::finishConnect()
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    if (error == 0) {
        ::sockaddr_storage peer {};
        socklen_t peerSize = sizeof peer;
        if (::getpeername(m_fd, reinterpret_cast<::sockaddr*>(&peer), &peerSize) != 0
            && errno == ENOTCONN) {
            return; // woken early; the connect has not finished yet
        }
    }
    m_connectReported = true;
    if (error != 0) {
        m_phase = Phase::Failed;
        m_connectError = error;
        notify(FD_CONNECT, error);
        return;
    }
    m_phase = Phase::Connected;
    m_writeWanted = false;
    notify(FD_CONNECT);
    notify(FD_WRITE);
}

void AsyncSocket::offerPendingData()
{
    m_readPosted = false;
    if (m_phase == Phase::Connected && !m_closePosted && m_window != 0 && peekHasData()) {
        m_readPosted = true;
        notify(FD_READ);
    }
    updateNotifiers();
}

bool AsyncSocket::peekHasData() const
{
    char byte = 0;
    return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void AsyncSocket::notify(LONG event, int error)
{
    if (m_window == 0 || (m_events & event) == 0) {
        return;
    }
    const auto word = static_cast<LPARAM>(static_cast<std::uint32_t>(event)
                                          | (static_cast<std::uint32_t>(error & 0xFFFF) << 16));
    NotificationWindows::instance().post(m_window, m_message, m_handle, word, this);
}

void AsyncSocket::updateNotifiers()
{
    const bool selected = m_window != 0 && !m_closePosted;
    const bool connected = m_phase == Phase::Connected;
    m_readNotifier->setEnabled(selected && connected && !m_readPosted);
    m_writeNotifier->setEnabled(selected
                                && (m_phase == Phase::Connecting || (connected && m_writeWanted)));
}

} // namespace win32
