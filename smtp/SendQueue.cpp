#include "smtp/SendQueue.h"

void SendQueue::append(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    // Several small texts waiting behind each other go out in one write.
    if (!m_entries.empty() && !m_entries.back().encoder && m_entries.back().secret.isEmpty()) {
        m_entries.back().bytes += bytes;
        return;
    }
    m_entries.push_back(Entry{bytes, 0, nullptr, {}});
}

void SendQueue::appendSecret(SecretBytes line)
{
    if (line.isEmpty()) {
        return;
    }
    m_entries.push_back(Entry{QByteArray(), 0, nullptr, std::move(line)});
}

void SendQueue::appendMessage(std::unique_ptr<MessageEncoder> encoder)
{
    m_entries.push_back(Entry{QByteArray(), 0, std::move(encoder), {}});
}

SendQueue::Flush SendQueue::flush(const Sender& sender)
{
    bool encoded = false;
    while (!m_entries.empty()) {
        Entry& front = m_entries.front();
        if (front.encoder) {
            if (front.encoder->atEnd()) {
                m_entries.pop_front();
                continue;
            }
            if (encoded) {
                return Flush::MoreToEncode;
            }
            // The slice goes in front of its encoder, which stays queued for the rest.
            QByteArray slice = front.encoder->nextSlice();
            encoded = true;
            if (QString failed = front.encoder->failedFile(); !failed.isEmpty()) {
                // The queue stops here; the caller ends the connection before any end marker.
                m_failedFile = std::move(failed);
                m_entries.clear();
                return Flush::SourceFailed;
            }
            m_entries.push_front(Entry{std::move(slice), 0, nullptr, {}});
            continue;
        }
        const char* bytes = front.secret.isEmpty() ? front.bytes.constData() : front.secret.data();
        const qint64 size = front.secret.isEmpty() ? front.bytes.size() : qint64(front.secret.size());
        const qint64 remaining = size - front.offset;
        const qint64 taken = remaining > 0 ? sender(bytes + front.offset, remaining) : 0;
        if (taken > 0) {
            front.offset += taken;
        }
        if (front.offset < size) {
            return Flush::Blocked;
        }
        m_entries.pop_front();
    }
    return Flush::Drained;
}

std::optional<double> SendQueue::messageShare() const
{
    for (const Entry& entry : m_entries) {
        if (entry.encoder) {
            return entry.encoder->shareEncoded();
        }
    }
    return 1.0;
}

void SendQueue::clear()
{
    m_entries.clear();
    m_failedFile.clear();
}
