// An SMTP server on a thread of its own that takes the message at a pace the test sets, or not at
// all: every command gets its positive reply at once, the 354 included, and the bytes after it are
// read a few at a time every 10 ms. Its receive buffer is small, so the client's socket soon fills.
// For the limit on each block of the message and for the progress of a large send.
#pragma once

#include "loopback_addresses.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

class SlowReaderServer
{
public:
    // bytesPerTick: what is read of the message every 10 ms; 0 reads nothing after the 354.
    SlowReaderServer(const QString& address, int bytesPerTick, quint16 port = loopback::kPort);
    ~SlowReaderServer();
    SlowReaderServer(const SlowReaderServer&) = delete;
    SlowReaderServer& operator=(const SlowReaderServer&) = delete;

    bool isListening() const { return m_listener >= 0; }
    QString error() const { return m_error; }

    // Bytes read since the 354, and whether the final "." has come.
    qint64 messageBytes() const { return m_messageBytes; }
    bool messageComplete() const { return m_complete; }

private:
    void run();
    bool serve(int fd);
    bool readMessage(int fd);

    int m_listener = -1;
    QString m_error;
    const int m_bytesPerTick;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_messageBytes{0};
    std::atomic<bool> m_complete{false};
    std::thread m_thread;
};
