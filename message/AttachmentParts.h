// The parts of a multipart/mixed message that follow its text (RFC 2046 5.1): each file as base64
// in lines of 76 characters (RFC 2045 6.8) under its own part header, then the closing delimiter.
// The files are read a slice at a time as the socket takes the message, never whole; each must
// still have the size it had when the send was checked, and every file must still be the very file
// that was opened, unchanged, when the last part ends; otherwise the parts stop and name it.
#pragma once

#include "message/Attachment.h"

#include <QByteArray>
#include <QFile>

#include <memory>

struct stat;

class AttachmentParts
{
public:
    // boundary: as newBoundary() makes it.
    AttachmentParts(AttachmentList files, QByteArray boundary);
    ~AttachmentParts();

    // A random boundary of fixed length. Nothing of the message can contain it, so the body is never
    // searched for it: it starts "=_", which a quoted-printable text always writes as "=3D_" and
    // base64 never holds, and the 24 random letters and digits that follow are drawn after the text
    // is fixed (a 7bit text would have to guess 143 bits).
    static QByteArray newBoundary();
    static constexpr qsizetype kBoundaryLength = 26;

    // Header lines of the message and of its text part.
    static QByteArray contentType(const QByteArray& boundary);
    static QByteArray textPartHeader(const QByteArray& boundary, bool quotedPrintable);

    // The part header of a file (ending in the blank line), and how many bytes its base64 takes.
    static QByteArray partHeader(const Attachment& file);
    static qint64 base64Length(qint64 size);
    // Every byte next() will give, from the text's end to the closing delimiter's CR LF.
    qint64 encodedSize() const;

    // Appends about maxBytes more (never much past it); false when a file changed or could not be
    // read, and nothing more should go out.
    bool next(QByteArray& out, qsizetype maxBytes);
    bool atEnd() const { return m_done; }
    // The file that stopped the parts; empty while none did.
    const QString& failedFile() const { return m_failedFile; }
    // File bytes read so far and in all.
    qint64 bytesRead() const { return m_read; }
    qint64 bytesTotal() const;

private:
    // What tells a file's content apart without reading it again: the file (device and inode), its
    // size, and its modification and change times to the nanosecond.
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified[2] = {};
        qint64 changed[2] = {};
        bool operator==(const Identity&) const = default;
    };
    static Identity identityOf(const struct stat& status);

    bool openNext(QByteArray& out);
    bool readSome(QByteArray& out, qsizetype maxBytes);
    // Whether the file at the path of m_files[index] is still the one opened, as it was opened.
    bool unchanged(qsizetype index) const;
    // Whether every file opened is; the first that is not becomes the failed one.
    bool allUnchanged();
    bool fail();

    AttachmentList m_files;
    QByteArray m_boundary;
    qsizetype m_index = -1; // the file being read; -1 before the first
    std::unique_ptr<QFile> m_file;
    // Each file as it was when opened; indexed as m_files.
    QList<Identity> m_opened;
    qint64 m_left = 0;        // bytes of the current file still to read
    bool m_firstLine = true;  // the current part has no base64 line yet
    qint64 m_read = 0;
    bool m_done = false;
    QString m_failedFile;
};
