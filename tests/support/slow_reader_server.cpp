#include "slow_reader_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr int kTickMs = 10;
constexpr int kReceiveBuffer = 32 * 1024;

void sendAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        done += n;
    }
}

} // namespace

SlowReaderServer::SlowReaderServer(const QString& address, int bytesPerTick, quint16 port)
    : m_bytesPerTick(bytesPerTick)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Inherited by the accepted socket: the client's bytes back up soon.
    ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0
        || ::listen(m_listener, 1) != 0) {
        m_error = u"cannot listen on %1:%2: %3"_qs.arg(address).arg(port).arg(
            QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

SlowReaderServer::~SlowReaderServer()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

void SlowReaderServer::run()
{
    while (!m_stop) {
        pollfd ready{m_listener, POLLIN, 0};
        if (::poll(&ready, 1, kTickMs) <= 0) {
            continue;
        }
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        serve(fd);
        ::close(fd);
        return; // one client
    }
}

// Positive replies to each command line; the message in between at the set pace.
bool SlowReaderServer::serve(int fd)
{
    sendAll(fd, "220 ready\r\n");
    QByteArray pending;
    while (!m_stop) {
        const qsizetype end = pending.indexOf("\r\n");
        if (end < 0) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, kTickMs) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            pending.append(buffer, n);
            continue;
        }
        const QByteArray line = pending.left(end).toUpper();
        pending.remove(0, end + 2);
        if (line == "QUIT") {
            sendAll(fd, "221 bye\r\n");
            return true;
        }
        if (line != "DATA") {
            sendAll(fd, "250 ok\r\n");
            continue;
        }
        sendAll(fd, "354 go on\r\n");
        if (!readMessage(fd)) {
            return false;
        }
        sendAll(fd, "250 queued\r\n");
    }
    return false;
}

bool SlowReaderServer::readMessage(int fd)
{
    QByteArray tail;
    std::vector<char> buffer(size_t(std::max(m_bytesPerTick, 1)));
    while (!m_stop) {
        ::usleep(kTickMs * 1000);
        if (m_bytesPerTick == 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return false;
        }
        if (n < 0) {
            continue;
        }
        m_messageBytes += n;
        tail = (tail + QByteArray(buffer.data(), n)).right(5);
        if (tail == "\r\n.\r\n") {
            m_complete = true;
            return true;
        }
    }
    return false;
}
