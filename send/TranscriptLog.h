// The transcripts of this run's last sends, newest first, kept in memory for the Log window. The
// send session feeds the newest; the window listens and shows each line as it comes.
#pragma once

#include "send/Transcript.h"

#include <QElapsedTimer>
#include <QObject>

#include <deque>

class TranscriptLog : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kKeptSends = 10;

    using QObject::QObject;

    // A send begins now (Send Mail): a new transcript at index 0; the oldest beyond kKeptSends goes.
    void begin(const QString& server);
    // A line for the newest send, stamped with the time since it began. Nothing without a send.
    void add(Transcript::Direction direction, QByteArrayView bytes, qsizetype length = -1);
    void end(const QString& words);

    qsizetype count() const { return qsizetype(m_sends.size()); }
    // 0 is the newest.
    const Transcript& at(qsizetype index) const { return m_sends.at(std::size_t(index)); }
    // Every send, newest first, as Copy and Save take them.
    QString text() const;

signals:
    // A new send stands at index 0; one beyond kKeptSends may have gone from the end.
    void sendBegun();
    // The newest send has a new line (or its "more" count or ending changed).
    void newestChanged();

private:
    std::deque<Transcript> m_sends;
    QElapsedTimer m_clock;
};
