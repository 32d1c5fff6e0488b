// Everything one send needs, built and checked once when Send Mail is pressed. The client reads
// nothing else: no field of the window is looked at again while the send runs.
#pragma once

#include "common/SecretBytes.h"
#include "message/Attachment.h"
#include "message/MessageSource.h"
#include "smtp/ConnectionSecurity.h"
#include "smtp/LoginSecret.h"
#include "smtp/RecipientField.h"
#include "smtp/ServerAddress.h"
#include "smtp/SmtpTimeLimits.h"

#include <QString>
#include <QStringList>

#include <memory>

struct SendRequest
{
    // How the connection is protected. No mode ever falls back to a weaker one by itself.
    using Security = ConnectionSecurity;

    enum class Problem {
        None,
        LineBreak,     // a line break in the server, an address or the subject
        BadPort,
        BadServerName,
        NotAnAddress,       // an entry of the sender or recipients is no address; the detail names it
        EmptyRecipient,     // an empty entry between two recipients; the detail is the one before
        SeveralSenders,     // the sender field takes one address
        TooManyRecipients,  // more than kMaxRecipients in To, Cc and Bcc together
        NeedsInternational, // a local part beyond ASCII on the plain path; the detail names it
        ControlInSubject,   // a control character (not TAB) in the subject; the detail is the subject
    };

    // RFC 5321 4.5.3.1.8: a server need take no more recipients than this in one transaction.
    static constexpr qsizetype kMaxRecipients = 100;

    // The fields as the person typed them; the message is read through its source.
    struct Fields
    {
        QString server;
        QString from;
        QString to;
        QString subject;
        // The protection chosen, which the check needs: on the plain path no address may need
        // SMTPUTF8.
        Security security = Security::Automatic;
        // The login's user name (empty: none) and the extra CA file, taken into the request as
        // they are. With a login, Automatic on a port of its own means STARTTLS.
        QString user;
        QString caFile;
        // The copies, in the recipient field's syntax; either may be empty. With either set, To may
        // be empty too.
        QString cc;
        QString bcc;
    };

    // The server field trimmed, port and all: what the status lines name.
    QString server;
    ServerAddress address;
    // Sender, recipients and subject trimmed, as they go into the header: the recipients in order,
    // separated by ", ", every domain as its A-label. To or Cc may be empty; Bcc has no header.
    QString from;
    QString to;
    QString cc;
    QString subject;
    // The bare addresses for the envelope, every domain as its A-label: To's, then Cc's, then
    // Bcc's, each address once, and for each the field it was first typed in.
    QString senderAddress;
    QStringList recipientAddresses;
    QList<RecipientField> recipientFields;
    // A local part beyond ASCII: MAIL FROM must carry SMTPUTF8 (RFC 6531 3.4).
    bool needsSmtpUtf8 = false;
    std::unique_ptr<MessageSource> message;
    // Files after the text (none: the message goes out as a text alone), their parts' boundary, and
    // the whole message's size on the wire as measured before connecting (0 where not measured).
    AttachmentList attachments;
    QByteArray boundary;
    qint64 messageSize = 0;

    Security security = Security::Automatic;
    // A PEM file of certificates to trust besides the system's, for a server of one's own; empty
    // for none.
    QString caFile;
    // The login; no user name means none. The password stays in a buffer that is wiped when the
    // send ends.
    QString user;
    SecretBytes password;
    // What `password` holds: a password, or an OAuth2 access token that only the token mechanisms
    // carry. A token goes only over TLS: the caller never builds a token request with Security::None.
    LoginSecret secret = LoginSecret::Password;
    // How long each connect and each reply may take.
    SmtpTimeLimits limits;

    bool hasLogin() const { return !user.isEmpty(); }
    // Whether any envelope address comes from Cc or Bcc.
    bool hasCopies() const { return recipientFields.count(RecipientField::To) != recipientFields.size(); }

    // The mode Automatic stands for with this request's port (and login): Tls, StartTls or None.
    Security effectiveSecurity() const;

    // A request from the fields, or the first problem that forbids one; `detail` (where given)
    // receives the entry a problem names. The message source is taken only when the request is made.
    static std::optional<SendRequest> build(const Fields& fields, std::unique_ptr<MessageSource> message,
                                            Problem* problem, QString* detail = nullptr);
};
