// One accepted connection of a FaultPeer, driven with plain blocking-style calls from the peer's own
// thread. Every wait is bounded and ends early once the peer is being destroyed, so a session that
// waits for a client which never comes cannot hold a test.
#pragma once

#include <QByteArray>

#include <atomic>
#include <optional>

class FaultConnection
{
public:
    static constexpr int kWaitMs = 5000;

    FaultConnection(int fd, const std::atomic<bool>& stopping);
    ~FaultConnection();
    FaultConnection(const FaultConnection&) = delete;
    FaultConnection& operator=(const FaultConnection&) = delete;

    // Writes all of the bytes; false when the client went away or the bound passed.
    bool write(const QByteArray& bytes);
    // The next line, CR LF included; nothing when the client closed or the bound passed.
    std::optional<QByteArray> readLine();
    // Reads up to and including the marker; false when it did not come.
    bool readUntil(const QByteArray& marker);
    // One read of at most `size` bytes: the count, 0 when the client has closed, -1 on an error or
    // when nothing came within `timeoutMs`.
    qint64 readSome(qint64 size, int timeoutMs = kWaitMs);
    // Reads and drops whatever comes until the client closes or resets; false when it did not
    // within the bound.
    bool waitForEnd(int timeoutMs = kWaitMs);
    // Ends the connection with a reset instead of an orderly close.
    void reset();

    // Every byte read so far, whatever call read it.
    const QByteArray& received() const { return m_received; }

private:
    bool waitReadable(int timeoutMs);
    // Appends one read to m_received without handing it out.
    qint64 readMore(qint64 size, int timeoutMs);

    int m_fd;
    const std::atomic<bool>& m_stopping;
    QByteArray m_received;
    qsizetype m_consumed = 0; // bytes of m_received handed out by readLine and readUntil
};
