// One set of submission settings found for an address, and where it was found. A value the caller
// maps to its own settings: nothing here knows them.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace discovery {

enum class Protection {
    ImplicitTls, // TLS from the first byte (RFC 8314), port 465 as a rule
    StartTls,    // clear until STARTTLS (RFC 3207), port 587 as a rule
    None,
};

// How the person logs in; the OAuth2 kinds name the provider whose sign-in the server takes.
enum class Login {
    Password,
    OAuth2Microsoft,
    OAuth2Google,
    None,
};

enum class Origin {
    ProviderTable,
    Mx,
    Srv,
    Autoconfig,
};

struct Candidate
{
    QString host;
    quint16 port = 0;
    Protection protection = Protection::None;
    Login login = Login::Password;
    QString userName;
    Origin origin = Origin::ProviderTable;
    // Where it came from, in words: "provider table", "SRV record", "autoconfig file at <url>",
    // "MX: hosted by Google".
    QString source;
    // The provider's name for a row of the table (found directly or through MX); empty otherwise.
    QString provider;

    bool isProviderRow() const { return origin == Origin::ProviderTable || origin == Origin::Mx; }
    bool operator==(const Candidate&) const = default;
};

// A host name as found on the network, ready to be used: lower case, without a final dot, in its
// ASCII form. Empty when it is no usable host name: control characters, spaces, characters no host
// name has, an empty label, or longer than DNS allows.
QString usableHostName(const QString& name);

// The candidates in the order they are offered: a provider's own rows first, then implicit TLS before
// STARTTLS before none; otherwise as given. Of the same host, port and protection only the first
// stays.
QList<Candidate> ranked(const QList<Candidate>& candidates);

} // namespace discovery

Q_DECLARE_METATYPE(discovery::Candidate)
