// The OAuth2 providers Quillpost knows, one row each: where the browser signs in, where tokens are
// fetched, the scope that lets a token send mail by SMTP, the loopback host the provider accepts in
// its redirect address (RFC 8252 7.3), and the SMTP servers that take its tokens. "Other" has no
// addresses: the person types them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct OAuth2Provider
{
    enum class Kind {
        Microsoft,
        Google,
        Other,
    };

    Kind kind;
    // The choice as the settings window names it, and the provider's name in "Sign in to <name>".
    QString choice;
    QString name;
    QUrl authorizationUrl;
    QUrl tokenUrl;
    // Space-separated, as the authorization request carries it.
    QString scope;
    // "127.0.0.1" or "localhost": the host of the redirect address "http://<host>:<port>/".
    QString redirectHost;
    // "host:port" of the SMTP servers that take this provider's tokens.
    QStringList servers;
};

namespace OAuth2Providers {

// Every row, in the order the settings window offers them.
const QList<OAuth2Provider>& all();
const OAuth2Provider& of(OAuth2Provider::Kind kind);
// The provider whose servers include `server` ("host:port", the host without regard to case), or
// Other.
OAuth2Provider::Kind forServer(const QString& server);
// Whether a provider's token may go to the SMTP host without asking: a known provider's only to the
// hosts of its servers (without regard to case or a final dot); another provider's, whose servers
// nobody here knows, to any.
bool takesTokensAt(OAuth2Provider::Kind kind, const QString& host);

} // namespace OAuth2Providers
