#include "fault_connection.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Short slices, so a destroyed peer is noticed soon.
constexpr int kSliceMs = 50;
}

FaultConnection::FaultConnection(int fd, const std::atomic<bool>& stopping)
    : m_fd(fd)
    , m_stopping(stopping)
{
}

FaultConnection::~FaultConnection()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool FaultConnection::write(const QByteArray& bytes)
{
    QDeadlineTimer deadline(kWaitMs);
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        if (m_fd < 0 || m_stopping || deadline.hasExpired()) {
            return false;
        }
        pollfd entry{m_fd, POLLOUT, 0};
        if (::poll(&entry, 1, kSliceMs) <= 0) {
            continue;
        }
        const ssize_t count = ::send(m_fd, bytes.constData() + offset, size_t(bytes.size() - offset),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        offset += count > 0 ? count : 0;
    }
    return true;
}

std::optional<QByteArray> FaultConnection::readLine()
{
    const qsizetype start = m_consumed;
    if (!readUntil("\r\n")) {
        return std::nullopt;
    }
    return m_received.mid(start, m_consumed - start);
}

bool FaultConnection::readUntil(const QByteArray& marker)
{
    QDeadlineTimer deadline(kWaitMs);
    while (true) {
        const qsizetype at = m_received.indexOf(marker, m_consumed);
        if (at >= 0) {
            m_consumed = at + marker.size();
            return true;
        }
        if (deadline.hasExpired() || readMore(64 * 1024, int(deadline.remainingTime())) <= 0) {
            return false;
        }
    }
}

qint64 FaultConnection::readSome(qint64 size, int timeoutMs)
{
    // Bytes an earlier readUntil took in past its marker come first.
    qint64 count = std::min<qint64>(size, m_received.size() - m_consumed);
    if (count == 0) {
        count = readMore(size, timeoutMs);
    }
    if (count > 0) {
        m_consumed += count;
    }
    return count;
}

qint64 FaultConnection::readMore(qint64 size, int timeoutMs)
{
    if (m_fd < 0 || !waitReadable(timeoutMs)) {
        return -1;
    }
    QByteArray buffer(size, Qt::Uninitialized);
    const ssize_t count = ::recv(m_fd, buffer.data(), size_t(size), MSG_DONTWAIT);
    if (count > 0) {
        m_received.append(buffer.constData(), count);
    }
    return count;
}

bool FaultConnection::waitForEnd(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const qint64 count = readSome(64 * 1024, int(deadline.remainingTime()));
        if (count == 0) {
            return true;
        }
        if (count < 0 && (errno == ECONNRESET || errno == EPIPE)) {
            return true;
        }
    }
    return false;
}

void FaultConnection::reset()
{
    if (m_fd < 0) {
        return;
    }
    // A zero linger time makes close() send RST and drop whatever is still queued.
    const linger abortive{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(m_fd);
    m_fd = -1;
}

bool FaultConnection::waitReadable(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_stopping) {
        pollfd entry{m_fd, POLLIN, 0};
        const int slice = int(std::min<qint64>(kSliceMs, std::max<qint64>(0, deadline.remainingTime())));
        if (::poll(&entry, 1, slice) > 0) {
            return true;
        }
        if (deadline.hasExpired()) {
            break;
        }
    }
    errno = ETIMEDOUT;
    return false;
}
