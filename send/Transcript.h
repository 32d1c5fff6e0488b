// What one send said and heard, for the person who set up the server: each line sent and received
// as it was on the wire (secrets already replaced by the client), the client's notes (lookup,
// connection, TLS, the message's size) and the ending in the window's words, each with its time
// since Send Mail. Held in memory only; nothing writes it anywhere by itself.
#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Transcript
{
public:
    enum class Direction { Sent, Received, Note, Ending };

    struct Entry
    {
        qint64 offsetMs = 0;
        Direction direction = Direction::Note;
        QString text;
    };

    // A send keeps this many lines of its dialogue; the rest are only counted. The ending is kept
    // apart, so a flood of lines never hides how the send ended.
    static constexpr qsizetype kMaxEntries = 2000;
    // Bytes of a line shown; a longer one is cut and its length said.
    static constexpr qsizetype kLongestLine = 1000;

    Transcript(const QString& server, const QDateTime& started);

    // A line of `length` bytes of which `bytes` are at hand (all of it when length is -1).
    void add(qint64 offsetMs, Direction direction, QByteArrayView bytes, qsizetype length = -1);
    // How the send ended; may be several lines (a box's text).
    void end(qint64 offsetMs, const QString& words);

    QString server() const { return m_server; }
    QDateTime started() const { return m_started; }
    const QList<Entry>& entries() const { return m_entries; }
    // Lines past kMaxEntries, counted and dropped.
    qsizetype more() const { return m_more; }
    const QList<Entry>& ending() const { return m_ending; }
    bool hasEnded() const { return !m_ending.isEmpty(); }

    // "Send to <server> at <time>", for the list and the text.
    QString title() const;
    // Every line as the window shows it, the "… N more" line and the ending included.
    QStringList lines() const;
    // The title, then lines(), each ending with a line feed: what Copy and Save take.
    QString text() const;

    // "   123 ms C: EHLO [192.0.2.1]".
    static QString lineOf(const Entry& entry);
    static QString moreLine(qsizetype more);
    // The bytes as text: control and format characters escaped (\x0D, \u{202E}), cut after
    // kLongestLine bytes with the full length said.
    static QString shown(QByteArrayView bytes, qsizetype length = -1);

private:
    QString m_server;
    QDateTime m_started;
    QList<Entry> m_entries;
    qsizetype m_more = 0;
    QList<Entry> m_ending;
};
