// Turns the compose window's fields into the bytes that follow DATA: a header block, a blank line,
// the body with every line ending in CR LF and leading dots doubled, and the end marker ".\r\n"
// (the CR LF before it ends the last body line). Text goes out as UTF-8, the body as 7bit when every
// line is ASCII and short enough, otherwise as quoted-printable.
//
// The body is produced in slices, so a large message never has to be encoded in one go.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class MessageEncoder
{
public:
    // Body bytes per slice, roughly; a slice ends at the first chunk boundary past this size.
    static constexpr qsizetype kSliceBytes = 64 * 1024;
    // RFC 5322 2.1.1: at most 998 octets on a line, and header lines kept under 78 characters.
    static constexpr qsizetype kMaxLineOctets = 998;
    static constexpr qsizetype kFoldColumn = 78;

    // strFrom, strTo and strSubject as typed and trimmed; strMessage untrimmed. idToken is the
    // unique left part of the Message-ID (32 hex digits).
    MessageEncoder(const QString& strFrom, const QString& strTo, const QString& strSubject,
                   const QString& strMessage, const QDateTime& date, const QString& idToken);

    // The header block including the blank line that ends it.
    QByteArray header() const;
    // The next part of the body; the last one ends with the end marker. Empty once atEnd().
    QByteArray nextSlice();
    bool atEnd() const { return m_done; }
    bool isQuotedPrintable() const { return m_quotedPrintable; }

    // "Tue, 05 Mar 2024 14:03:07 +0100" (RFC 5322 3.3): English names, numeric offset. The date
    // must be valid; the constructor takes the current time for an invalid one.
    static QByteArray formatDate(const QDateTime& date);
    // 32 random hex digits.
    static QString newIdToken();
    // The body's transfer encoding is 7bit only when every line is ASCII and at most 998 octets.
    static bool fitsSevenBit(const QString& strMessage);

private:
    void emitPiece(QByteArray& out, QStringView piece, bool endsLine);
    void emitSevenBit(QByteArray& out, QStringView piece);
    void emitQuotedPrintable(QByteArray& out, QStringView piece, bool endsLine);
    void emitToken(QByteArray& out, const char* token, qsizetype size);

    QByteArray m_header;
    QString m_message;
    bool m_quotedPrintable = false;
    qsizetype m_pos = 0;        // next unread character of m_message
    bool m_lineOpen = false;    // characters of the current input line have been emitted
    bool m_atLineStart = true;  // the next byte out starts a line on the wire
    qsizetype m_column = 0;     // characters on the current quoted-printable line
    bool m_done = false;
};
