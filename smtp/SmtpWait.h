// What the client is waiting for. The steps' table (SmtpStep.h) gives each wait its default limit
// and its name; a send's own limits are in SmtpTimeLimits.
#pragma once

enum class SmtpWait {
    Connect,      // a connect, while further addresses remain
    LastConnect,  // the connect to the last address
    TlsHandshake, // the TLS handshake
    Greeting,     // the 220 that opens the session
    Ehlo,
    Helo,
    StartTls,
    Auth, // for the login step
    MailFrom,
    RcptTo,
    Data,         // the 354 after DATA
    MessageBlock, // the socket taking the next block of the message
    EndOfMessage, // the reply after the message's final "."
    Quit,         // the 221 after QUIT
};
