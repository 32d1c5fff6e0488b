// The header block of the message: Date, From, To, Cc, Subject, Message-ID and the MIME lines that
// name UTF-8 plain text and the body's transfer encoding, ended by a blank line. Blind copies have no
// field here at all: they exist only in the envelope. Names and subjects beyond ASCII go as RFC 2047
// encoded words; long lines are folded under kFoldColumn where a space allows it and never pass 998
// octets.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class MessageHeader
{
public:
    // RFC 5322 2.1.1: header lines kept under 78 characters.
    static constexpr qsizetype kFoldColumn = 78;

    // from, to, subject and cc as typed and trimmed; a line break in them goes out as a space. idToken
    // is the unique left part of the Message-ID. An invalid date stands for the current time. An
    // empty cc writes no Cc field; an empty to writes none either where cc is set, and otherwise the
    // empty group "undisclosed-recipients:;" (RFC 5322 3.6.3), for a message sent to blind copies only.
    MessageHeader(const QString& from, const QString& to, const QString& subject, const QDateTime& date,
                  const QString& idToken, const QString& cc = QString());

    // The header block including the blank line that ends it, for a body sent as quoted-printable
    // or as 7bit.
    QByteArray block(bool quotedPrintable) const;
    // The same for a message with attachments: the Content-Type names multipart/mixed with this
    // boundary, and the text's own lines go into its part.
    QByteArray multipartBlock(const QByteArray& contentType) const;

    // "Tue, 05 Mar 2024 14:03:07 +0100" (RFC 5322 3.3): English names, numeric offset. The date
    // must be valid.
    static QByteArray formatDate(const QDateTime& date);
    // 32 random hex digits.
    static QString newIdToken();
    // RFC 2047 encoded words (UTF-8, base64) for text, separated by single spaces.
    static QString encodedWords(const QString& text);

private:
    QByteArray addressBlock() const;

    QString m_from;
    QString m_to;
    QString m_cc;
    QString m_subject;
    QDateTime m_date;
    QString m_idToken;
};
