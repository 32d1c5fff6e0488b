// Everything one send needs, built and checked once when Send Mail is pressed. The client reads
// nothing else: no field of the window is looked at again while the send runs.
#pragma once

#include "smtp/MessageSource.h"
#include "smtp/ServerAddress.h"

#include <QString>
#include <QStringList>

#include <memory>

struct SendRequest
{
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

    // A request from the fields, or the first problem that forbids one. The message source is taken
    // only when the request is made.
    static std::optional<SendRequest> build(const Fields& fields, std::unique_ptr<MessageSource> message,
                                            Problem* problem);
};
