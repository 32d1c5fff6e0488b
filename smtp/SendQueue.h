// Bytes waiting for the socket, in the order they were handed over. A message body joins the queue
// as its encoder and is encoded a slice at a time as the socket takes it, so texts queued after it
// still go out after it.
#pragma once

#include "common/SecretBytes.h"
#include "message/MessageEncoder.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <memory>

class SendQueue
{
public:
    // Offers bytes to the socket; returns how many it took, or a negative value when it took none.
    using Sender = std::function<qint64(const char* data, qint64 size)>;

    enum class Flush {
        Drained,      // everything queued has gone out
        Blocked,      // the socket took less than offered; it will ask for more
        MoreToEncode, // the socket took all it was given, and a body has slices still to encode
        SourceFailed, // a body's file changed while read: nothing more of it may go out
    };

    void append(const QByteArray& bytes);
    void appendMessage(std::unique_ptr<MessageEncoder> encoder);
    // A line that carries a secret: it goes out alone, never joined with other texts, and its bytes
    // are overwritten once sent or dropped.
    void appendSecret(SecretBytes line);

    // Writes until the socket refuses or the queue is empty, encoding at most one new slice.
    Flush flush(const Sender& sender);

    bool isEmpty() const { return m_entries.empty(); }
    // The file that stopped the body (SourceFailed).
    const QString& failedFile() const { return m_failedFile; }
    // How much of the queued message's body has been encoded for the socket, from 0 to 1: once its
    // encoder is done and gone, 1. Slices are encoded only as the socket takes the ones before, so
    // this is the share the socket has taken, to within a slice.
    std::optional<double> messageShare() const;
    void clear();

private:
    struct Entry
    {
        QByteArray bytes;
        qsizetype offset = 0; // bytes before this have gone out
        std::unique_ptr<MessageEncoder> encoder;
        SecretBytes secret;
    };

    std::deque<Entry> m_entries;
    QString m_failedFile;
};
