// Where a send stands. Each step names what the client has sent last and whose reply it waits for;
// the window turns steps into status lines.
#pragma once

enum class SmtpStep {
    Idle,         // no send, or the last one has ended
    Resolving,    // looking the server's name up
    Connecting,   // the connect has started
    TlsHandshake, // the TLS handshake runs (at once on a TLS port, or after STARTTLS's 220)
    Greeting,     // connected; waiting for the server's 220
    Ehlo,         // EHLO sent
    StartTls,     // STARTTLS sent; waiting for its 220
    Helo,         // HELO sent
    Auth,         // AUTH sent, and the login's exchange under way
    MailFrom,     // MAIL FROM sent
    RcptTo,       // RCPT TO sent, one per recipient in turn
    Reset,        // RSET sent after some recipient was refused: the transaction is dropped
    Data,         // DATA sent; waiting for the 354
    Header,       // the 354 came: the message's header is being prepared
    Body,         // the message is going out, then waiting for the 250 after its end marker
    Quit,         // QUIT sent; waiting for the 221
};
