// What the SMTP client tells whoever started a send. The client reports facts; the listener (the
// compose window, or a test) owns the words and the window's state.
#pragma once

#include "smtp/SmtpOutcome.h"
#include "smtp/SmtpStep.h"

#include <QByteArray>
#include <QString>

class SmtpClientListener
{
public:
    // One line of the dialogue's transcript. Sent and Received lines are the bytes as they went out
    // or came in, without their line end, except where a login line carries a secret: the client
    // hands on "(hidden)" in its place. Notes are the client's own words (the lookup, the
    // connection, TLS, the message's size).
    struct WireLine
    {
        enum class Direction { Sent, Received, Note };
        Direction direction = Direction::Note;
        // At most kKeptBytes of the line; `length` is how long it really was.
        QByteArray text;
        qsizetype length = 0;
    };
    static constexpr qsizetype kKeptBytes = 1000;

    virtual ~SmtpClientListener() = default;

    virtual void smtpStepChanged(SmtpStep step) = 0;
    // The connection is up (again on a later FD_WRITE while still greeting). Not an ending: the
    // dialogue goes on.
    virtual void smtpConnected() = 0;
    // Called once per send, however it ends, after the connection has been closed and the
    // request's secrets wiped.
    virtual void smtpFinished(const SmtpOutcome& outcome) = 0;
    // The server accepted the login (235): the password was right, whatever becomes of the send.
    virtual void smtpLoginAccepted() {}
    // While the message goes out: the share of it the socket has taken, from 0 to 1, reported with
    // the step changes and as it grows. A listener that shows no progress ignores it.
    virtual void smtpProgress([[maybe_unused]] double share) {}
    // Each line as it goes out or comes in, and the client's notes between them.
    virtual void smtpWire([[maybe_unused]] const WireLine& line) {}
};
