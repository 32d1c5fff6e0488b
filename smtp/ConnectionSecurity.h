// How a send's connection is protected, as the person chose it; the request names it
// SendRequest::Security. No mode ever falls back to a weaker one by itself.
#pragma once

enum class ConnectionSecurity {
    Automatic, // port 465: TLS; port 587: STARTTLS; any other port: in clear
    Tls,       // TLS from the first byte, before the greeting (RFC 8314)
    StartTls,  // EHLO, then STARTTLS, which the server must offer (RFC 3207)
    None,      // never TLS
};
