// One login by SASL (RFC 4954) with PLAIN (RFC 4616) or LOGIN, as a small table: each mechanism has
// an optional initial response sent with AUTH, and the responses that answer the server's 334
// continuations in turn; 235 ends it well. The decoded text of a 334 is never compared with
// anything: a 334 that is not base64, or one beyond the mechanism's last step, is answered "*",
// which cancels the exchange (RFC 4954 4).
#pragma once

#include "smtp/SecretBytes.h"

#include <QStringList>

#include <string>
#include <vector>

class LoginExchange
{
public:
    // The mechanisms spoken here, most preferred first.
    static QStringList spoken();
    // The first of ours that the server offers, or empty.
    static QString choose(const QStringList& offered);

    // `mechanism` is one of spoken(); the user and password are copied into buffers of its own.
    LoginExchange(const QString& mechanism, const QString& user, const SecretBytes& password);

    // "AUTH <mechanism>[ <initial response>]" and CR LF.
    SecretBytes command() const;
    // The line that answers a 334 whose text (after "334 ") is given: the next response and CR LF,
    // or "*" and CR LF when the text is not base64 or the mechanism has no step left. Once "*" has
    // been sent, cancelled() is true.
    SecretBytes answer(const std::string& challenge);
    bool cancelled() const { return m_cancelled; }

private:
    QByteArray m_name;
    SecretBytes m_initial;              // empty: none
    std::vector<SecretBytes> m_steps;   // base64 responses to successive 334s
    std::size_t m_next = 0;
    bool m_cancelled = false;
};
