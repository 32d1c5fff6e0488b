// How a send ended, once: sent, or stopped by a reply of the server (or by something that could not
// be read as one), or by its silence, or because the connection could not be had, was lost or could
// not be made safe. The window turns it into a status line or a box.
#pragma once

#include "smtp/RecipientField.h"
#include "smtp/SmtpTimeLimits.h"

#include <QString>
#include <QStringList>

struct SmtpOutcome
{
    enum class Kind {
        Sent,
        Failed,               // a reply ended the send; `reply` holds it
        OutOfTurn,            // a reply came before its command was sent or while the message was
                              // still going out; `reply`
        NoEncryptionOffered,  // STARTTLS was required and the server did not offer it
        DataBeforeEncryption, // bytes followed the 220 to STARTTLS before encryption began
        CertificateRejected,  // the server's certificate failed its check; `reason`, `certificate`
        EncryptionFailed,     // the handshake failed for another reason; `reason`, `wrongVersion`
        LoginRefused,         // 535 to the login; `reply`
        LoginUnavailable,     // 454 to the login, a temporary failure; `reply`
        LoginWanted,          // 530 to a send without a login; `reply`
        NoLoginMethod,        // no login mechanism offered that the client speaks; `offered`
        TokenRefused,         // 535 after the server refused the token in a 334; `reply`, `tokenStatus`, `tokenScope`
        TokenNotChecked,      // 535 to a token with no 334 before it: the server could not check it; `reply`
        NoSmtpUtf8,           // an address needs SMTPUTF8 and the server does not offer it
        RecipientsRefused,    // some recipients were refused, so none was sent to; `refusals`
        TimedOut,             // no reply within `limit` while waiting for `waitedFor`
        TooLarge,             // larger than the server takes: `messageSize`, `sizeLimit` (0 unknown),
                              // and the 552 in `reply` where the server said it
        FileChanged,          // a file changed or went while it was read: `reason` is its path
        CannotResolve,        // the server's name gave no address
        CannotConnect,        // no address took the connection; `reason`
        ConnectionClosed,     // the server closed the connection before the send had an outcome
    };

    // A recipient the server refused, with its reply exactly as received and the field it was
    // typed in.
    struct Refusal
    {
        QString address;
        QString reply;
        RecipientField field = RecipientField::To;
    };

    Kind kind = Kind::Failed;
    // The reply that ended the send, exactly as received, line ends included.
    QString reply;
    // For CannotConnect: why, in the system's words. For FileChanged: the file's path.
    // For the encryption failures: the reason in words, the certificate's lines (subject, issuer,
    // validity, fingerprint), and whether the server seemed to speak in clear.
    QString reason;
    QStringList certificate;
    bool wrongVersion = false;
    // For NoLoginMethod: the mechanisms the server offered, if any.
    QStringList offered;
    // For TokenRefused: the status and scope of the server's JSON, as it sent them (empty if absent).
    QString tokenStatus;
    QString tokenScope;
    // Every refused recipient in the order sent; and whether the send had copies, so that the box
    // says which field each came from.
    QList<Refusal> refusals;
    bool refusalsNameFields = false;
    // For TooLarge: the message's size and the server's limit, in bytes.
    qint64 messageSize = 0;
    qint64 sizeLimit = 0;
    // For a time-out: what the client waited for, and how long.
    SmtpWait waitedFor = SmtpWait::Greeting;
    SmtpTimeLimits::Duration limit{0};

    bool isSent() const { return kind == Kind::Sent; }

    // The outcomes by name, each with what its box needs.
    static SmtpOutcome sent() { return of(Kind::Sent); }
    static SmtpOutcome of(Kind kind)
    {
        SmtpOutcome outcome;
        outcome.kind = kind;
        return outcome;
    }
    // A reply that ended the send (or `kind` for one the client tells apart, such as LoginRefused).
    static SmtpOutcome failed(const QString& reply, Kind kind = Kind::Failed)
    {
        SmtpOutcome outcome = of(kind);
        outcome.reply = reply;
        return outcome;
    }
    static SmtpOutcome outOfTurn(const QString& reply) { return failed(reply, Kind::OutOfTurn); }
    static SmtpOutcome noLoginMethod(const QStringList& offered)
    {
        SmtpOutcome outcome = of(Kind::NoLoginMethod);
        outcome.offered = offered;
        return outcome;
    }
    static SmtpOutcome tokenRefused(const QString& reply, const QString& status, const QString& scope)
    {
        SmtpOutcome outcome = failed(reply, Kind::TokenRefused);
        outcome.tokenStatus = status;
        outcome.tokenScope = scope;
        return outcome;
    }
    static SmtpOutcome refused(const QList<Refusal>& refusals, bool nameFields)
    {
        SmtpOutcome outcome = of(Kind::RecipientsRefused);
        outcome.refusals = refusals;
        outcome.refusalsNameFields = nameFields;
        return outcome;
    }
    static SmtpOutcome timedOut(SmtpWait wait, SmtpTimeLimits::Duration limit)
    {
        SmtpOutcome outcome = of(Kind::TimedOut);
        outcome.waitedFor = wait;
        outcome.limit = limit;
        return outcome;
    }
    // The message is larger than the server takes: known from EHLO's SIZE, or from a 552 (reply set).
    static SmtpOutcome tooLarge(qint64 messageSize, qint64 sizeLimit, const QString& reply = QString())
    {
        SmtpOutcome outcome = failed(reply, Kind::TooLarge);
        outcome.messageSize = messageSize;
        outcome.sizeLimit = sizeLimit;
        return outcome;
    }
    // The connect failed, for `reason` (the system's words).
    static SmtpOutcome cannotConnect(const QString& reason)
    {
        SmtpOutcome outcome = of(Kind::CannotConnect);
        outcome.reason = reason;
        return outcome;
    }
    // A file being attached changed or vanished while it was read; `file` names it.
    static SmtpOutcome fileChanged(const QString& file)
    {
        SmtpOutcome outcome = of(Kind::FileChanged);
        outcome.reason = file;
        return outcome;
    }
    // CertificateRejected or EncryptionFailed.
    static SmtpOutcome tlsFailed(Kind kind, const QString& reason, const QStringList& certificate, bool wrongVersion)
    {
        SmtpOutcome outcome = of(kind);
        outcome.reason = reason;
        outcome.certificate = certificate;
        outcome.wrongVersion = wrongVersion;
        return outcome;
    }
};
