// A file to go with the message: where it is, the name it travels under, its size and its type, as
// found when the send was checked. The bytes are read only while the message goes out; a size that
// differs by then ends the send.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct Attachment
{
    QString path;
    // The file name without its folder: what the reader's mail program shows.
    QString name;
    qint64 size = 0;
    // "type/subtype", from the file's content first and its name second.
    QByteArray mimeType;

    enum class Problem {
        None,
        Missing,  // nothing at the path any more
        NotAFile, // a folder, a device, a socket
        Pipe,     // a FIFO: reading it would wait for a writer that may never come
        Unreadable,
    };

    // The file at path as it is now, or the reason it cannot be sent. The content is sniffed from
    // its first bytes only.
    static std::optional<Attachment> fromFile(const QString& path, Problem* problem = nullptr);
};

using AttachmentList = QList<Attachment>;
