// Received bytes cut into lines for the transcript, as they came and whatever the reply reader makes
// of them: a hostile server's words are shown as they were. A line may arrive over several reads;
// of a long one only the first bytes are kept, with its real length beside them.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <optional>

class WireLineSplitter
{
public:
    struct Line
    {
        QByteArray text; // without its line end; at most the kept bytes
        qsizetype length = 0;
    };

    explicit WireLineSplitter(qsizetype keptBytes);

    // The lines that these bytes complete, in order.
    QList<Line> feed(const char* data, std::size_t size);
    // The line still without its end, if any; it is forgotten.
    std::optional<Line> takeUnfinished();
    void clear();

private:
    qsizetype m_keptBytes;
    // The line still without its end: its first bytes, and its length so far.
    QByteArray m_line;
    qsizetype m_length = 0;
};
