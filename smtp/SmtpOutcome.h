// How a send ended, once: sent, or stopped by a reply of the server (or by something that could not
// be read as one). The window turns it into the success line or the error box.
#pragma once

#include <QString>

struct SmtpOutcome
{
    enum class Kind {
        Sent,
        Failed,
    };

    Kind kind = Kind::Failed;
    // The reply that ended the send, exactly as received, line ends included; empty when sent.
    QString reply;

    bool sent() const { return kind == Kind::Sent; }
};
