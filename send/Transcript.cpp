#include "send/Transcript.h"

Transcript::Transcript(const QString& server, const QDateTime& started)
    : m_server(server)
    , m_started(started)
{
}

void Transcript::add(qint64 offsetMs, Direction direction, QByteArrayView bytes, qsizetype length)
{
    if (m_entries.size() >= kMaxEntries) {
        ++m_more;
        return;
    }
    m_entries.append({offsetMs, direction, shown(bytes, length)});
}

void Transcript::end(qint64 offsetMs, const QString& words)
{
    QString text = words;
    text.replace(u"\r\n"_qs, u"\n"_qs);
    for (const QString& line : text.trimmed().split(u'\n')) {
        m_ending.append({offsetMs, Direction::Ending, shown(line.toUtf8())});
    }
}

QString Transcript::title() const
{
    return u"Send to %1 at %2"_qs.arg(m_server, m_started.toString(u"yyyy-MM-dd HH:mm:ss"_qs));
}

QStringList Transcript::lines() const
{
    QStringList lines;
    lines.reserve(m_entries.size() + m_ending.size() + 1);
    for (const Entry& entry : m_entries) {
        lines << lineOf(entry);
    }
    if (m_more > 0) {
        lines << moreLine(m_more);
    }
    for (const Entry& entry : m_ending) {
        lines << lineOf(entry);
    }
    return lines;
}

QString Transcript::text() const
{
    QString text = title() + u'\n';
    for (const QString& line : lines()) {
        text += line + u'\n';
    }
    return text;
}

QString Transcript::lineOf(const Entry& entry)
{
    // C: and S: as in the scripts people write for SMTP; notes and the ending stand apart.
    static const QString kMarks[] = {u"C:"_qs, u"S:"_qs, u"--"_qs, u"=="_qs};
    return u"%1 ms %2 %3"_qs.arg(entry.offsetMs, 7).arg(kMarks[int(entry.direction)], entry.text);
}

QString Transcript::moreLine(qsizetype more)
{
    return u"… %1 more"_qs.arg(more);
}

QString Transcript::shown(QByteArrayView bytes, qsizetype length)
{
    const qsizetype fullLength = length < 0 ? bytes.size() : length;
    const QByteArrayView kept = bytes.first(std::min(bytes.size(), kLongestLine));
    const QString decoded = QString::fromUtf8(kept);
    QString text;
    text.reserve(decoded.size());
    for (const QChar c : decoded) {
        const QChar::Category category = c.category();
        // A server's bytes must not move the text around (a line feed, a right-to-left override):
        // what cannot be seen is named.
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            const QString hex = QString::number(c.unicode(), 16).toUpper();
            text += c.unicode() < 0x100 ? u"\\x"_qs + hex.rightJustified(2, u'0')
                                        : u"\\u{"_qs + hex.rightJustified(4, u'0') + u'}';
        } else {
            text += c;
        }
    }
    if (fullLength > kept.size()) {
        text += u"… (cut: the line has %1 bytes)"_qs.arg(fullLength);
    }
    return text;
}
