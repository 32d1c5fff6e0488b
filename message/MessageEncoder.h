// Turns the compose window's fields into the bytes that follow DATA: a header block, a blank line,
// the body with every line ending in CR LF and leading dots doubled, and the end marker ".\r\n"
// (the CR LF before it ends the last body line). Text goes out as UTF-8, the body as 7bit when every
// line is ASCII and short enough, otherwise as quoted-printable.
//
// The message is read from a MessageSource in parts. Where the source knows whether the text fits
// 7bit, the header is ready at once and the body is encoded as it is read. Otherwise the text is
// first scanned to choose the transfer encoding, which the header names: a 7bit message is kept as
// the scan reads it (one byte a character) and goes out of that copy; a quoted-printable one is read
// a second time and encoded as it comes. Either way the body is produced in slices, so a large
// message is never encoded in one go.
//
// With files attached the message is multipart/mixed: the text, encoded as it would be alone, is its
// first part, and the files follow as base64 parts read from disk slice by slice (AttachmentParts).
// A file that changed since the send was checked stops the body before its end marker.
#pragma once

#include "message/Attachment.h"
#include "message/MessageHeader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class AttachmentParts;
class MessageSource;

class MessageEncoder
{
public:
    // Body bytes per slice, roughly; a slice ends at the first chunk boundary past this size.
    static constexpr qsizetype kSliceBytes = 64 * 1024;
    // RFC 5322 2.1.1: at most 998 octets on a line, and header lines kept under 78 characters.
    static constexpr qsizetype kMaxLineOctets = 998;
    static constexpr qsizetype kFoldColumn = 78;

    // Characters of the message looked at per scan step.
    static constexpr qsizetype kScanChars = 256 * 1024;

    // strFrom, strTo, strSubject and strCc as typed and trimmed; strMessage untrimmed. idToken is
    // the unique left part of the Message-ID (32 hex digits). The message is scanned at once.
    MessageEncoder(const QString& strFrom, const QString& strTo, const QString& strSubject,
                   const QString& strMessage, const QDateTime& date, const QString& idToken,
                   const QString& strCc = QString());
    // The same over a source, which is not read yet: scanNext() until it returns true, then
    // header() and the slices. A source that knows whether it fits 7bit needs no scan.
    MessageEncoder(const QString& strFrom, const QString& strTo, const QString& strSubject,
                   std::unique_ptr<MessageSource> message, const QDateTime& date, const QString& idToken,
                   const QString& strCc = QString());
    ~MessageEncoder();

    // Files to follow the text, under this boundary (AttachmentParts::newBoundary()). Before the
    // first slice; none leaves the message exactly as it is without.
    void attach(AttachmentList files, QByteArray boundary);
    // The whole message's size on the wire, header and end marker included: what SIZE declares
    // (RFC 1870). The text is read through once and rewound; the files are not read, their sizes
    // tell. Every field is as for the real encoder; the date and Message-ID have fixed lengths.
    static qint64 measure(const QString& strFrom, const QString& strTo, const QString& strSubject,
                          MessageSource& message, const QString& strCc, const AttachmentList& files,
                          const QByteArray& boundary);
    // The size measure() gave, for the progress of a message with files.
    void setExpectedSize(qint64 bytes) { m_expectedSize = bytes; }
    // The file that ended the body early (changed, gone, unreadable); empty while none did. The
    // slice that found it is empty and atEnd() is true, but no end marker was given.
    QString failedFile() const;

    // Reads about kScanChars more of the message for the choice of transfer encoding; true once
    // the whole message has been looked at (or the choice is made) and the header is ready.
    bool scanNext();
    bool isScanned() const { return m_scanned; }

    // The header block including the blank line that ends it; empty until isScanned().
    QByteArray header() const;
    // The next part of the body; the last one ends with the end marker. Empty once atEnd().
    QByteArray nextSlice();
    bool atEnd() const { return m_done; }
    // How much of the body has gone into slices so far, from 0 to 1; empty where the source cannot
    // say how far it has been read.
    std::optional<double> shareEncoded() const;
    bool isQuotedPrintable() const { return m_quotedPrintable; }

    // "Tue, 05 Mar 2024 14:03:07 +0100" (RFC 5322 3.3): English names, numeric offset. The date
    // must be valid; the constructor takes the current time for an invalid one.
    static QByteArray formatDate(const QDateTime& date);
    // 32 random hex digits.
    static QString newIdToken();
    // The body's transfer encoding is 7bit only when every line is ASCII and at most 998 octets.
    static bool fitsSevenBit(const QString& strMessage);

private:
    void makeHeader();
    void endText(QByteArray& out);
    void encodeParts(QByteArray& out);
    void encodeKept(QByteArray& out);
    void encodeSevenBit(QByteArray& out);
    template <typename Char>
    void appendSevenBit(QByteArray& out, const Char* text, qsizetype size);
    void finishSevenBit(QByteArray& out);
    template <typename Char>
    qsizetype pastBreak(const Char* text, qsizetype size, qsizetype brk);
    void encodeText(QByteArray& out, QStringView text);
    void finishBody(QByteArray& out);
    void emitPiece(QByteArray& out, QStringView piece, bool endsLine);
    void emitQuotedPrintable(QByteArray& out, QStringView piece, bool endsLine);
    void emitToken(QByteArray& out, const char* token, qsizetype size);

    MessageHeader m_headerFields; // made into m_header once the transfer encoding is chosen
    QByteArray m_header;
    std::unique_ptr<MessageSource> m_message;
    bool m_scanned = false;
    qsizetype m_scanLineLength = 0; // characters of the current line seen by the scan
    QByteArray m_kept;              // the message as the scan read it, while it is all 7bit
    qsizetype m_keptPos = 0;        // next byte of m_kept to encode
    bool m_quotedPrintable = false;
    bool m_vouched = false;         // the source told the encoding: the body is read only once
    QString m_carry;            // the end of a line that a later part may continue, held back
    bool m_afterCr = false;     // the last part ended in CR, so a leading LF belongs to it
    bool m_lineOpen = false;    // characters of the current input line have been emitted
    bool m_atLineStart = true;  // the next byte out starts a line on the wire
    qsizetype m_column = 0;     // characters on the current quoted-printable line
    bool m_done = false;
    // The files after the text; null for a text alone.
    std::unique_ptr<AttachmentParts> m_parts;
    QByteArray m_boundary;
    bool m_textDone = false;  // the text part is out; the files follow
    bool m_measuring = false; // measure(): the files are counted, not read
    qint64 m_expectedSize = 0;
    qint64 m_emitted = 0;
};
