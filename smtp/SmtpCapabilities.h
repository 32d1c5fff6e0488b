// What a server said it can do in its reply to EHLO (RFC 5321 4.1.1.1): one keyword per line after
// the first, with parameters after it. Keywords compare without regard to case. Only what the
// client acts on is kept.
#pragma once

#include <QStringList>

#include <string>
#include <vector>

struct SmtpCapabilities
{
    bool startTls = false;            // RFC 3207
    bool eightBitMime = false;        // RFC 6152
    bool smtpUtf8 = false;            // RFC 6531
    bool enhancedStatusCodes = false; // RFC 2034
    // The login mechanisms offered (RFC 4954), upper case, in the server's order, each once. Both
    // "AUTH PLAIN LOGIN" and the older "AUTH=PLAIN LOGIN" count.
    QStringList authMechanisms;
    // RFC 1870: SIZE offered, and the largest message the server takes (0: it names no limit).
    bool size = false;
    qint64 sizeLimit = 0;

    // From the lines of an EHLO reply as the reply reader gives them (the text after "250-").
    static SmtpCapabilities fromEhloLines(const std::vector<std::string>& lines);
};
