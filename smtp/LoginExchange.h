// One login by SASL (RFC 4954) as a small table: each mechanism has an optional initial response sent
// with AUTH, and the responses that answer the server's 334 continuations in turn; 235 ends it well.
// A password goes with PLAIN (RFC 4616) or LOGIN; an OAuth2 bearer token with OAUTHBEARER (RFC 7628)
// or XOAUTH2 (the older form many providers still name), never the one with the other's mechanisms.
// Tokens go only over TLS: that rule is the caller's, which never builds a token request in clear.
//
// The decoded text of a 334 is never compared with anything. A 334 that is not base64, or one beyond
// the mechanism's last step, is answered "*", which cancels the exchange (RFC 4954 4) - with one
// exception: after a token, the server says why it refused it in a 334 whose text is base64 JSON
// (RFC 7628 3.2.2). That is answered as the mechanism requires (an empty line for XOAUTH2, the byte
// 0x01 for OAUTHBEARER), the server then ends with 535, and the JSON's status and scope are kept
// for the caller's words.
//
// An initial response that would make the AUTH line longer than a server takes (Postfix reads 2048
// bytes a line; a token is often longer than that) is not sent with AUTH but after the server's
// empty 334 (RFC 4954 4).
#pragma once

#include "common/SecretBytes.h"
#include "smtp/LoginSecret.h"

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class LoginExchange
{
public:
    // The longest AUTH line sent with its initial response, CR LF included.
    static constexpr std::size_t kLongestAuthLine = 2048;

    // What a server's 334 said when it refused a token (RFC 7628 3.2.2): its "status" (an HTTP code
    // for XOAUTH2, a word such as "invalid_token" for OAUTHBEARER) and the "scope" it wanted, if any.
    struct TokenRefusal
    {
        QString status;
        QString scope;
    };

    // The mechanisms spoken for this kind of secret, most preferred first.
    static QStringList spoken(LoginSecret secret = LoginSecret::Password);
    // The first of ours for this kind of secret that the server offers, or empty.
    static QString choose(const QStringList& offered, LoginSecret secret = LoginSecret::Password);

    // `mechanism` is one of spoken(); the user and the password or token are copied into buffers of
    // its own. OAUTHBEARER also names the server it logs in to: `host` and `port`.
    LoginExchange(const QString& mechanism, const QString& user, const SecretBytes& secret,
                  const QString& host = QString(), quint16 port = 0);

    // What stands for a secret in the transcript.
    static constexpr const char* kHidden = "(hidden)";

    // "AUTH <mechanism>[ <initial response>]" and CR LF.
    SecretBytes command() const;
    // The same line for the transcript, without its line end: the initial response as kHidden.
    QByteArray shownCommand() const;
    // The line that answers a 334 whose text (after "334 ") is given: the next response and CR LF,
    // the answer to a token's refusal, or "*" and CR LF when the text is not base64 or the
    // mechanism has no step left. Once "*" has been sent, cancelled() is true.
    SecretBytes answer(const std::string& challenge);
    bool cancelled() const { return m_cancelled; }
    // The last answer for the transcript, without its line end: kHidden for a response made of the
    // user or the secret, the fixed answers ("*", a token refusal's acknowledgement) as they are.
    QByteArray shownAnswer() const { return m_shownAnswer; }
    // A 334's text decoded, where it is base64 of UTF-8 text; empty otherwise.
    static QString challengeText(const std::string& challenge);

    // The mechanism carries a token rather than a password.
    bool carriesToken() const { return m_token; }
    // Set once the server has refused the token with its 334 JSON.
    const std::optional<TokenRefusal>& tokenRefusal() const { return m_refusal; }

private:
    QByteArray m_name;
    SecretBytes m_initial;              // empty: none
    std::vector<SecretBytes> m_steps;   // base64 responses to successive 334s
    std::size_t m_next = 0;
    bool m_cancelled = false;
    bool m_token = false;
    std::optional<TokenRefusal> m_refusal;
    QByteArray m_shownAnswer;
};
