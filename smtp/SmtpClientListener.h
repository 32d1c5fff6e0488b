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
    // Events of the connection; every one but Connected means the client has given up and reports
    // nothing more for this send (no outcome follows): the connection is closed and the request's
    // secrets wiped before it is told.
    enum class Notice {
        Connected,        // the connection is up (again on a later FD_WRITE while still greeting)
        CannotResolve,    // the name gave no address
        CannotConnect,    // the connect failed; detail is the reason
        ConnectionClosed, // the server closed the connection
    };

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
    virtual void smtpNotice(Notice notice, const QString& detail) = 0;
    // Called once per send that ends with an outcome, after the connection has been closed.
    virtual void smtpFinished(const SmtpOutcome& outcome) = 0;
    // The server accepted the login (235): the password was right, whatever becomes of the send.
    virtual void smtpLoginAccepted() {}
    // While the message goes out: the share of it the socket has taken, from 0 to 1, reported with
    // the step changes and as it grows. A listener that shows no progress ignores it.
    virtual void smtpProgress([[maybe_unused]] double share) {}
    // Each line as it goes out or comes in, and the client's notes between them.
    virtual void smtpWire([[maybe_unused]] const WireLine& line) {}
};
