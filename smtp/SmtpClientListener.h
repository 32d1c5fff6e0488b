// What the SMTP client tells whoever started a send. The client reports facts; the listener (the
// compose window, or a test) owns the words and the window's state.
#pragma once

#include "smtp/SmtpOutcome.h"
#include "smtp/SmtpStep.h"

#include <QString>

class SmtpClientListener
{
public:
    // Events of the connection; every one but Connected means the client has given up and reports
    // nothing more for this send (no outcome follows).
    enum class Notice {
        Connected,        // the connection is up (again on a later FD_WRITE while still greeting)
        CannotResolve,    // the name gave no address
        CannotConnect,    // the connect failed; detail is the reason
        ConnectionClosed, // the server closed the connection
    };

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
};
