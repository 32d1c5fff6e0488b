#include "send/TranscriptLog.h"

void TranscriptLog::begin(const QString& server)
{
    m_sends.emplace_front(server, QDateTime::currentDateTime());
    while (qsizetype(m_sends.size()) > kKeptSends) {
        m_sends.pop_back();
    }
    m_clock.start();
    emit sendBegun();
}

void TranscriptLog::add(Transcript::Direction direction, QByteArrayView bytes, qsizetype length)
{
    if (m_sends.empty() || m_sends.front().hasEnded()) {
        return;
    }
    m_sends.front().add(m_clock.elapsed(), direction, bytes, length);
    emit newestChanged();
}

void TranscriptLog::end(const QString& words)
{
    if (m_sends.empty() || m_sends.front().hasEnded()) {
        return;
    }
    m_sends.front().end(m_clock.elapsed(), words);
    emit newestChanged();
}

QString TranscriptLog::text() const
{
    QString text;
    for (const Transcript& send : m_sends) {
        if (!text.isEmpty()) {
            text += u'\n';
        }
        text += send.text();
    }
    return text;
}
