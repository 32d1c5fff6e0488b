// Everything one send needs, built and checked once when Send Mail is pressed. The client reads
// nothing else: no field of the window is looked at again while the send runs.
#pragma once

#include "smtp/MessageSource.h"
#include "smtp/ServerAddress.h"
#include "smtp/SmtpTimeLimits.h"

#include <QString>
#include <QStringList>

#include <memory>

struct SendRequest
{
    // How the connection is protected. No mode ever falls back to a weaker one by itself.
    enum class Security {
        Automatic, // port 465: TLS; port 587: STARTTLS; any other port: in clear
        Tls,       // TLS from the first byte, before the greeting (RFC 8314)
        StartTls,  // EHLO, then STARTTLS, which the server must offer (RFC 3207)
        None,      // never TLS
    };

    enum class Problem {
        None,
        LineBreak,     // a line break in the server, an address or the subject
        BadPort,
        BadServerName,
    };

    // The fields as the person typed them; the message is read through its source.
    struct Fields
    {
        QString server;
        QString from;
        QString to;
        QString subject;
    };

    // The server field trimmed, port and all: what the status lines name.
    QString server;
    ServerAddress address;
    // Sender, recipients and subject trimmed, as they go into the header.
    QString from;
    QString to;
    QString subject;
    // The bare addresses for the envelope.
    QString senderAddress;
    QStringList recipientAddresses;
    std::unique_ptr<MessageSource> message;

    Security security = Security::Automatic;
    // A PEM file of certificates to trust besides the system's, for a server of one's own; empty
    // for none.
    QString caFile;
    // How long each connect and each reply may take.
    SmtpTimeLimits limits;

    // The mode Automatic stands for with this request's port: Tls, StartTls or None.
    Security effectiveSecurity() const;

    // A request from the fields, or the first problem that forbids one. The message source is taken
    // only when the request is made.
    static std::optional<SendRequest> build(const Fields& fields, std::unique_ptr<MessageSource> message,
                                            Problem* problem);
};
